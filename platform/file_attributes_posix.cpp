#include "platform/file_attributes.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>

#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace {

const char dos_attribute_name[] = "user.DOSATTRIB";

// The text form file servers store, "0x22": the hidden and system bits of
// it. Any other form (or none, or a file system without extended
// attributes) gives nothing.
int stored_dos_bits(const std::string& host_path) {
  char value[64];
  ssize_t n = lgetxattr(host_path.c_str(), dos_attribute_name, value, sizeof value - 1);
  if (n < 3) return 0;
  value[n] = '\0';
  if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  int bits = 0;
  int digits = 0;
  for (ssize_t i = 2; i < n; ++i) {
    char c = value[i];
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      break;
    if (++digits > 8) return 0;
    bits = bits * 16 + v;
  }
  if (digits == 0) return 0;
  return bits & (attr_hidden | attr_system);
}

}  // namespace

int host_attributes(const std::string& host_path, int& attributes) {
  attributes = 0;
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return errno == ENOTDIR ? dos_path_not_found : dos_error_from_errno(errno);
  if (S_ISDIR(st.st_mode))
    attributes |= attr_directory;
  else if (S_ISREG(st.st_mode))
    attributes |= attr_archive;
  else
    attributes |= attr_system;
  // A link's own mode always carries every write bit, so only real files
  // and directories can be read-only.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= attr_read_only;
  size_t slash = host_path.rfind('/');
  if (slash != std::string::npos && slash + 1 < host_path.size() && host_path[slash + 1] == '.')
    attributes |= attr_hidden;
  attributes |= stored_dos_bits(host_path);
  return dos_ok;
}

int get_attributes(const char* dos_path, int& attributes) {
  attributes = 0;
  std::string host;
  int error = resolve_dos_path(dos_path, file_name_bound, path_existing, host);
  if (error != dos_ok) return error;
  return host_attributes(host, attributes);
}
