/*
 * Lists the archives in a directory that a DOS program cannot name. Each entry passes three
 * filters, cheapest first: not a valid 8.3 name, a wanted extension, and a regular file. The
 * survivors are sorted, since readdir gives no fixed order, then counted and quoted into a bounded
 * text.
 */
#include "platform/unshown_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/host_path.h"

namespace {

const int directory_name_bound = 127;

bool ends_with_extension(const char* name, int length, const char* const* extensions, int extension_count) {
  length = trimmed_component_length(name, length);
  for (int i = 0; i < extension_count; ++i) {
    int n = static_cast<int>(std::strlen(extensions[i]));
    // A name must be longer than the extension: ".zip" alone has no base and does not match.
    if (length <= n) continue;
    bool same = true;
    for (int k = 0; k < n && same; ++k) {
      char a = name[length - n + k];
      char b = extensions[i][k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return true;
  }
  return false;
}

// An uploader chose the name: it reaches the operator's terminal and log
// only as printable text.
std::string quoted(const std::string& name) {
  std::string text = "\"";
  // Unsigned, so a byte from 0x80 up prints as two hex digits instead of a sign-extended value.
  for (unsigned char c : name) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text + "\"";
}

}  // namespace

int find_unshown_files(const char* dos_dir, const char* const* extensions, int extension_count, unshown_files& found) {
  // Cleared before the path is resolved, so a failed call leaves no earlier result behind.
  found = unshown_files{};
  std::string host;
  int error = resolve_dos_path(dos_dir, directory_name_bound, path_existing, host);
  if (error != dos_ok) return dos_path_not_found;
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) return dos_path_not_found;
  std::vector<std::string> names;
  std::string prefix = host == "/" ? host : host + "/";
  while (dirent* e = readdir(dir)) {
    int length = static_cast<int>(std::strlen(e->d_name));
    if (is_valid_83_name(e->d_name, length)) continue;
    if (!ends_with_extension(e->d_name, length, extensions, extension_count)) continue;
    struct stat st;
    // lstat does not follow links, so a symbolic link to an archive is left out.
    if (lstat((prefix + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  found.count = static_cast<int>(names.size());
  for (const std::string& name : names) {
    std::string text = (found.named > 0 ? ", " : "") + quoted(name);
    // Stops at the first name that does not fit, even if a shorter one follows, so the text holds
    // an unbroken start of the sorted list.
    if (found.names.length + static_cast<int>(text.size()) > unshown_names_bound) break;
    found.names.append(text.c_str());
    ++found.named;
  }
  return dos_ok;
}
