#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"

namespace {

const int directory_name_bound = 127;

struct found_entry {
  long long seconds;
  long long nanoseconds;
  std::string name;
};

// The one search in progress, taken as a whole at its start: a FAT
// directory lists in creation order, which readdir does not keep.
std::vector<found_entry> matches;
size_t next_match = 0;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Creation time where the file system keeps it, else the last change.
void creation_time(const std::string& host, found_entry& entry) {
  struct statx sx;
  if (statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    if (sx.stx_mask & STATX_BTIME) {
      entry.seconds = sx.stx_btime.tv_sec;
      entry.nanoseconds = sx.stx_btime.tv_nsec;
    } else {
      entry.seconds = sx.stx_mtime.tv_sec;
      entry.nanoseconds = sx.stx_mtime.tv_nsec;
    }
    return;
  }
  entry.seconds = 0;
  entry.nanoseconds = 0;
}

bool earlier(const found_entry& a, const found_entry& b) {
  if (a.seconds != b.seconds) return a.seconds < b.seconds;
  if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
  return a.name < b.name;
}

int take_next(short_string<12>& name) {
  name.clear();
  if (next_match >= matches.size()) return dos_no_more_files;
  name.assign(matches[next_match].name.c_str());
  ++next_match;
  return dos_ok;
}

}  // namespace

int find_first(const char* pattern, int attributes, short_string<12>& name) {
  matches.clear();
  next_match = 0;
  name.clear();
  short_string<directory_name_bound> text;
  text.assign(pattern);

  // The template is the last component; what stands before it is the
  // directory ("X:" alone or nothing: the drive's current directory).
  int split = text.length;
  while (split > 0 && !is_separator(text[split - 1]) && !(split == 2 && text[1] == ':')) --split;
  char directory[directory_name_bound + 2];
  std::memcpy(directory, text.text, static_cast<size_t>(split));
  directory[split] = '\0';
  // "C:\DIR\" names C:\DIR; only a bare root keeps its separator.
  if (split > 1 && is_separator(directory[split - 1]) && !(split == 3 && directory[1] == ':'))
    directory[split - 1] = '\0';
  const char* template_text = text.text + split;
  int template_length = trimmed_component_length(template_text, text.length - split);

  std::string host;
  if (resolve_dos_path(directory, 0, path_existing, host) != dos_ok) return dos_path_not_found;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_path_not_found;
  if (template_length == 0) return dos_no_more_files;

  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) return dos_path_not_found;
  std::string prefix = host == "/" ? host : host + "/";
  int hidden_kinds = attr_hidden | attr_system | attr_directory;
  while (dirent* e = readdir(dir)) {
    int length = static_cast<int>(std::strlen(e->d_name));
    // Names with no 8.3 spelling stay invisible: never listed, so never
    // touched through a made-up short name.
    if (!is_valid_83_name(e->d_name, length)) continue;
    if (!wildcard_match(template_text, template_length, e->d_name, length)) continue;
    found_entry entry;
    entry.name = e->d_name;
    std::string path = prefix + entry.name;
    int found = 0;
    if (host_attributes(path, found) != dos_ok) continue;  // gone meanwhile
    if ((found & hidden_kinds) & ~attributes) continue;
    creation_time(path, entry);
    matches.push_back(entry);
  }
  closedir(dir);
  std::sort(matches.begin(), matches.end(), earlier);
  return take_next(name);
}

int find_next(short_string<12>& name) { return take_next(name); }
