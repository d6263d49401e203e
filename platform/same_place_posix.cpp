#include "platform/same_place.h"

#include <sys/stat.h>

#include <string>

#include "platform/host_path.h"

namespace {
constexpr int directory_name_bound = 127;

bool directory_identity(const char* dos_path, struct stat& info) {
  std::string host;
  if (resolve_dos_path(dos_path, directory_name_bound, path_existing, host) != 0) return false;
  if (stat(host.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode);
}
}  // namespace

bool same_directory(const char* dos_a, const char* dos_b) {
  struct stat a {};
  struct stat b {};
  if (!directory_identity(dos_a, a) || !directory_identity(dos_b, b)) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The host path as far as it exists with its real names, the rest as given.
bool host_form(const char* dos_path, std::string& host) {
  return resolve_dos_path(dos_path, directory_name_bound, path_new_last, host) == 0;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool dos_path_within(const char* dos_inner, const char* dos_outer) {
  std::string inner, outer;
  // A path deeper than its last missing component cannot resolve: try the
  // path itself, then give up (nothing there can be below anything).
  if (!host_form(dos_inner, inner) || !host_form(dos_outer, outer)) return false;
  while (inner.size() > 1 && inner.back() == '/') inner.pop_back();
  while (outer.size() > 1 && outer.back() == '/') outer.pop_back();
  if (inner.size() < outer.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i)
    if (lower(inner[i]) != lower(outer[i])) return false;
  return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}
