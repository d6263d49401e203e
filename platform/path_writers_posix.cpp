#include "platform/path_writers.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace {

// The Linux on-disk form of a POSIX access ACL: a 4-byte version, then
// entries of a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian.
constexpr char acl_access_name[] = "system.posix_acl_access";
constexpr uint32_t acl_version = 2;
constexpr unsigned acl_user = 0x02;
constexpr unsigned acl_group_obj = 0x04;
constexpr unsigned acl_group = 0x08;
constexpr unsigned acl_mask = 0x10;
constexpr unsigned acl_write = 0x02;
constexpr size_t acl_header_size = 4;
constexpr size_t acl_entry_size = 8;

unsigned little_16(const unsigned char* at) { return at[0] | (at[1] << 8); }
uint32_t little_32(const unsigned char* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// With an ACL the mode's group bits are the mask, not the owning group's
// own permissions, and named users and groups stand beside them: both are
// read from the ACL itself. An ACL too large to read, or of a form not
// known, is taken to let others write.
void read_access_acl(const std::string& host, path_writers& found) {
  unsigned char buffer[4096];
  ssize_t size = lgetxattr(host.c_str(), acl_access_name, buffer, sizeof buffer);
  if (size < 0) {
    if (errno == ERANGE) found.acl_writes = true;
    return;
  }
  size_t bytes = static_cast<size_t>(size);
  if (bytes < acl_header_size || little_32(buffer) != acl_version || (bytes - acl_header_size) % acl_entry_size != 0) {
    found.acl_writes = true;
    return;
  }
  unsigned mask = 07;
  for (size_t at = acl_header_size; at < bytes; at += acl_entry_size)
    if (little_16(buffer + at) == acl_mask) mask = little_16(buffer + at + 2);
  bool group_obj_seen = false;
  for (size_t at = acl_header_size; at < bytes; at += acl_entry_size) {
    unsigned tag = little_16(buffer + at);
    bool writes = (little_16(buffer + at + 2) & mask & acl_write) != 0;
    uint32_t id = little_32(buffer + at + 4);
    if (tag == acl_group_obj) {
      group_obj_seen = true;
      found.group_writes = writes;
    } else if (tag == acl_user && writes && id != 0 && id != geteuid()) {
      found.acl_writes = true;
    } else if (tag == acl_group && writes) {
      found.acl_writes = true;
    }
  }
  if (!group_obj_seen) found.acl_writes = true;
}

std::string folder_of(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return host.substr(0, slash);
}

std::string name_of(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

bool real_path(const std::string& host, std::string& real) {
  char resolved[PATH_MAX];
  if (realpath(host.c_str(), resolved) == nullptr) return false;
  real = resolved;
  return true;
}

}  // namespace

bool probe_path_writers(const char* dos_path, int step, path_writers& found) {
  found = path_writers{};
  found.place.assign(dos_path);
  std::string host;
  if (resolve_dos_path(dos_path, 0, path_new_last, host) != dos_ok) return false;
  // The last name itself when it is missing or a link to nothing: its
  // folder is real, the name is not.
  std::string real;
  struct stat st;
  bool last_is_real = lstat(host.c_str(), &st) == 0 && real_path(host, real);
  if (!last_is_real) {
    std::string folder;
    if (!real_path(folder_of(host), folder)) return false;
    real = folder == "/" ? "/" + name_of(host) : folder + "/" + name_of(host);
  }
  for (int up = 0; up < step; ++up) {
    if (real == "/") return false;
    real = folder_of(real);
  }
  std::string dos;
  found.place.assign(host_to_dos(real, dos) ? dos.c_str() : real.c_str());
  if (lstat(real.c_str(), &st) != 0) return true;
  found.found = true;
  found.owner = st.st_uid;
  found.owner_trusted = st.st_uid == 0 || st.st_uid == geteuid();
  if (S_ISLNK(st.st_mode)) return true;
  found.directory = S_ISDIR(st.st_mode);
  found.mode = st.st_mode & 07777;
  found.group_writes = (st.st_mode & S_IWGRP) != 0;
  found.others_write = (st.st_mode & S_IWOTH) != 0;
  found.sticky = found.directory && (st.st_mode & S_ISVTX) != 0;
  read_access_acl(real, found);
  return true;
}
