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
