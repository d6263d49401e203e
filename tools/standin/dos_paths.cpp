/*
 * Turns DOS paths into host paths through resolve_dos_path, wording its failures for the user, and
 * cuts paths into folder and last component.
 */
#include "tools/standin/dos_paths.h"

#include <sys/stat.h>

#include "platform/host_path.h"

namespace standin {

bool dos_to_host(const std::string& dos_path, bool must_exist, std::string& host_path, std::string& error) {
  int rc = resolve_dos_path(dos_path.c_str(), 0, must_exist ? path_existing : path_new_last, host_path);
  if (rc == 0) return true;
  error = dos_path + ": " + (rc == 2 ? "file not found" : rc == 3 ? "path not found" : "error " + std::to_string(rc));
  return false;
}

bool dos_dir_to_host(const std::string& dos_dir, std::string& host_dir, std::string& error) {
  // Trailing separators go, but a drive's root keeps its own: "C:\WORK\" becomes "C:\WORK", while
  // "C:\" stays. A bare "C:" gets a "\" below, so it means the root, not the drive's current
  // directory.
  std::string text = dos_dir;
  while (text.size() > 1 && (text.back() == '\\' || text.back() == '/') && !(text.size() == 3 && text[1] == ':'))
    text.pop_back();
  if (text.size() == 2 && text[1] == ':') text += "\\";
  int rc = resolve_dos_path(text.c_str(), 0, path_existing, host_dir);
  struct stat st;
  if (rc != 0 || stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dos_dir + ": directory not found";
    return false;
  }
  return true;
}

std::string path_base_name(const std::string& path) {
  // The colon counts as a cut, so "C:FOO.ZIP" gives "FOO.ZIP".
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string path_folder(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

}  // namespace standin
