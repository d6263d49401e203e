#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"

namespace {

const int directory_name_bound = 127;

struct found_entry {
  long long seconds;
  long long nanoseconds;
  char name[13];  // a valid 8.3 name: at most 12 characters
};

// A FAT directory lists in creation order, which readdir does not keep, so
// each search sorts what it finds. It keeps at most window_size matches at
// a time, the earliest ones after the last name handed out, and reads the
// directory again when those run out: a search over a crowded directory
// then takes no more memory than one over an empty one.
constexpr int window_size = 256;

struct search_state {
  bool active = false;
  std::string host;  // the directory being searched
  char template_text[directory_name_bound + 1];
  int template_length = 0;
  int attributes = 0;
  found_entry window[window_size];
  int count = 0;      // entries in the window, [0, count) sorted
  int next = 0;       // the next one to hand out
  bool more = false;  // matches beyond the window were left out
  bool any_given = false;
  found_entry last;  // the last match handed out
};

search_state search;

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
  return std::strcmp(a.name, b.name) < 0;
}

// Reads the directory and fills the window with the earliest matches after
// the last one handed out. False when the directory cannot be read.
bool fill_window() {
  search.count = 0;
  search.next = 0;
  search.more = false;
  DIR* dir = opendir(search.host.c_str());
  if (dir == nullptr) return false;
  std::string prefix = search.host == "/" ? search.host : search.host + "/";
  int hidden_kinds = attr_hidden | attr_system | attr_directory;
  found_entry* window = search.window;
  while (dirent* e = readdir(dir)) {
    int length = static_cast<int>(std::strlen(e->d_name));
    // Names with no 8.3 spelling stay invisible: never listed, so never
    // touched through a made-up short name.
    if (!is_valid_83_name(e->d_name, length)) continue;
    if (!wildcard_match(search.template_text, search.template_length, e->d_name, length)) continue;
    found_entry entry;
    std::memcpy(entry.name, e->d_name, static_cast<size_t>(length) + 1);
    std::string path = prefix + e->d_name;
    int found = 0;
    if (host_attributes(path, found) != dos_ok) continue;  // gone meanwhile
    if ((found & hidden_kinds) & ~search.attributes) continue;
    creation_time(path, entry);
    if (search.any_given && !earlier(search.last, entry)) continue;
    // The window is a max-heap while it is filled: its top is the latest
    // entry kept, the one to drop for an earlier newcomer.
    if (search.count < window_size) {
      window[search.count++] = entry;
      std::push_heap(window, window + search.count, earlier);
    } else {
      search.more = true;
      if (!earlier(entry, window[0])) continue;
      std::pop_heap(window, window + search.count, earlier);
      window[search.count - 1] = entry;
      std::push_heap(window, window + search.count, earlier);
    }
  }
  closedir(dir);
  std::sort_heap(window, window + search.count, earlier);
  return true;
}

int take_next(short_string<12>& name) {
  name.clear();
  if (!search.active) return dos_no_more_files;
  if (search.next >= search.count) {
    if (!search.more || !fill_window() || search.count == 0) {
      search.active = false;
      return dos_no_more_files;
    }
  }
  search.last = search.window[search.next++];
  search.any_given = true;
  name.assign(search.last.name);
  return dos_ok;
}

}  // namespace

int find_first(const char* pattern, int attributes, short_string<12>& name) {
  search.active = false;
  search.count = 0;
  search.next = 0;
  search.more = false;
  search.any_given = false;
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

  search.host = host;
  std::memcpy(search.template_text, template_text, static_cast<size_t>(template_length));
  search.template_text[template_length] = '\0';
  search.template_length = template_length;
  search.attributes = attributes;
  if (!fill_window()) return dos_path_not_found;
  search.active = true;
  return take_next(name);
}

int find_next(short_string<12>& name) { return take_next(name); }
