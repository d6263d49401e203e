#include "platform/byte_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_error.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"

namespace {



// An existing file as DOS would see it before changing it: 5 for a
// directory or a read-only file.
int resolve_changeable(const char* name, std::string& host) {
  int error = resolve_dos_path(name, file_name_bound, path_existing, host);
  if (error != dos_ok) return error;
  int attributes = 0;
  error = host_attributes(host, attributes);
  if (error != dos_ok) return error;
  if (attributes & (attr_directory | attr_read_only)) return dos_access_denied;
  return dos_ok;
}

// A name that may be new; an existing file of that name must be changeable.
int resolve_replaceable(const char* name, std::string& host) {
  int error = resolve_dos_path(name, file_name_bound, path_new_last, host);
  if (error == dos_file_not_found) return dos_path_not_found;
  if (error != dos_ok) return error;
  int attributes = 0;
  if (host_attributes(host, attributes) == dos_ok && (attributes & (attr_directory | attr_read_only)))
    return dos_access_denied;
  return dos_ok;
}

void take(byte_file& file, int fd) {
  file.fd = fd;
  file.is_open = true;
}

}  // namespace

int byte_open_existing(byte_file& file, const char* name) {
  file = byte_file();
  std::string host;
  int error = resolve_changeable(name, host);
  if (error != dos_ok) return error;
  int fd = open_host_file(host, O_RDWR);
  if (fd < 0) return open_failure_error();
  take(file, fd);
  return dos_ok;
}

int byte_open_read(byte_file& file, const char* name) {
  file = byte_file();
  int fd = -1;
  int error = open_existing_for_reading(name, fd);
  if (error != dos_ok) return error;
  take(file, fd);
  return dos_ok;
}

int byte_create(byte_file& file, const char* name) {
  file = byte_file();
  std::string host;
  int error = resolve_replaceable(name, host);
  if (error != dos_ok) return error;
  int fd = open_host_file(host, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return errno == ENOENT ? dos_path_not_found : dos_error_from_errno(errno);
  take(file, fd);
  return dos_ok;
}

int byte_read(byte_file& file, void* buffer, int count, int& transferred) {
  transferred = 0;
  if (!file.is_open) return dos_file_not_open;
  if (count <= 0) return dos_ok;
  char* p = static_cast<char*>(buffer);
  // A short read from a pipe is not the end; only a read of 0 is.
  while (transferred < count) {
    ssize_t n = read(file.fd, p + transferred, static_cast<size_t>(count - transferred));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos_error_from_errno(errno);
    if (n == 0) break;
    transferred += static_cast<int>(n);
  }
  return dos_ok;
}

int byte_write(byte_file& file, const void* buffer, int count, int& transferred) {
  transferred = 0;
  if (!file.is_open) return dos_file_not_open;
  const char* p = static_cast<const char*>(buffer);
  while (transferred < count) {
    ssize_t n = write(file.fd, p + transferred, static_cast<size_t>(count - transferred));
    if (n < 0 && errno == EINTR) continue;
    // A full disk is told by the count alone, as DOS told it.
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) return dos_ok;
    if (n < 0) return dos_error_from_errno(errno);
    if (n == 0) return dos_ok;
    transferred += static_cast<int>(n);
  }
  return dos_ok;
}

int byte_sync(byte_file& file) {
  if (!file.is_open) return dos_file_not_open;
  int rc;
  do {
    rc = fsync(file.fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? dos_ok : dos_error_from_errno(errno);
}

int byte_close(byte_file& file) {
  if (!file.is_open) return dos_file_not_open;
  int fd = file.fd;
  file = byte_file();
  // close is never retried: the descriptor is gone even when it fails.
  if (close(fd) != 0 && errno != EINTR) return dos_error_from_errno(errno);
  return dos_ok;
}

int delete_file(const char* name) {
  std::string host;
  int error = resolve_changeable(name, host);
  if (error != dos_ok) return error;
  if (unlink(host.c_str()) != 0) return open_failure_error();
  return dos_ok;
}

int rename_file(const char* old_name, const char* new_name) {
  std::string old_host;
  int error = resolve_changeable(old_name, old_host);
  if (error != dos_ok) return error;
  std::string new_host;
  error = resolve_replaceable(new_name, new_host);
  if (error != dos_ok) return error;
  if (rename(old_host.c_str(), new_host.c_str()) != 0) {
    if (errno == ENOENT) return dos_path_not_found;
    return dos_error_from_errno(errno);  // EXDEV too: DOS renames on one drive only
  }
  return dos_ok;
}

int sync_directory_of(const char* name) {
  std::string host;
  int error = resolve_dos_path(name, file_name_bound, path_new_last, host);
  if (error == dos_file_not_found) return dos_path_not_found;
  if (error != dos_ok) return error;
  size_t slash = host.rfind('/');
  std::string dir = slash == 0 ? std::string("/") : host.substr(0, slash);
  int fd = open_host_file(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return open_failure_error();
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  int saved = errno;
  close(fd);
  return rc == 0 ? dos_ok : dos_error_from_errno(saved);
}
