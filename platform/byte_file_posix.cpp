#include "platform/byte_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"
#include "platform/upload_pin_internal.h"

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

bool is_own(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid(); }

enum open_rule { any_owner, own_only };

// Opens what stands at host without following a link or waiting on a FIFO
// or device, and keeps the descriptor only for a regular file with one link
// (and owned by the effective user, for own_only).
int open_checked(const std::string& host, int access, open_rule rule, int& fd) {
  fd = open_host_file(host, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // ELOOP: a link at the name. ENXIO: a FIFO nobody reads, a socket.
    if (errno == ELOOP || errno == ENXIO) return dos_file_exists;
    if (errno == EISDIR) return dos_access_denied;
    return open_failure_error();
  }
  struct stat st;
  int error = dos_ok;
  if (fstat(fd, &st) != 0)
    error = dos_error_from_errno(errno);
  else if (S_ISDIR(st.st_mode))
    error = dos_access_denied;
  else if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
    error = dos_file_exists;
  else if (rule == own_only && st.st_uid != geteuid())
    error = dos_file_exists;
  else if (access != O_RDONLY && (st.st_mode & 0222) == 0)
    error = dos_access_denied;  // read-only, as DOS
  if (error != dos_ok) {
    close(fd);
    fd = -1;
    return error;
  }
  // A regular file ignores O_NONBLOCK; the children that inherit the
  // descriptor get the flags they expect all the same.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return dos_ok;
}

// Where a path walk for a new name says "file not found" (an illegal last
// component), DOS says the path is not found.
int resolve_new(const char* name, std::string& host) {
  int error = resolve_dos_path(name, file_name_bound, path_new_last, host);
  return error == dos_file_not_found ? dos_path_not_found : error;
}

// True when the host name at the end of host is the last component of the
// DOS name exactly (its trailing dots and blanks dropped, as the walk does).
bool spelt_exactly(const char* name, const std::string& host) {
  int length = static_cast<int>(strlen(name));
  if (length > file_name_bound) length = file_name_bound;
  int start = 0;
  for (int i = 0; i < length; ++i)
    if (name[i] == '\\' || name[i] == '/' || (i == 1 && name[i] == ':')) start = i + 1;
  int n = trimmed_component_length(name + start, length - start);
  size_t slash = host.rfind('/');
  std::string last = host.substr(slash + 1);
  return last.size() == static_cast<size_t>(n) && last.compare(0, last.size(), name + start, n) == 0;
}

}  // namespace

int byte_open_existing(byte_file& file, const char* name) {
  file = byte_file();
  std::string host;
  int error = resolve_changeable(name, host);
  if (error != dos_ok) return error;
  // The screener's pinned upload is watched for writers until its published
  // copy is on the disk; an open for writing of its own would end that
  // watch, and nothing of the screener's writes into it there (the move
  // only reads it). The DOS rule for read-only files was applied above.
  int fd = open_host_file(host, is_pinned_upload(host) ? O_RDONLY : O_RDWR);
  if (fd < 0) return open_failure_error();
  take(file, fd);
  uint64_t at = 0;
  if (const std::string* end = pin_detail::offered_end_of(fd, at)) {
    file.new_end = end->data();
    file.new_end_at = static_cast<long long>(at);
    file.new_end_size = static_cast<long long>(end->size());
  }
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
  if (fd < 0) return make_failure_error();
  take(file, fd);
  return dos_ok;
}

int byte_read(byte_file& file, void* buffer, int count, int& transferred) {
  transferred = 0;
  if (!file.is_open) return dos_file_not_open;
  if (count <= 0) return dos_ok;
  char* p = static_cast<char*>(buffer);
  if (file.new_end != nullptr && file.position + count > file.new_end_at) {
    // The file's own bytes up to the new end, then the new end.
    long long own = file.new_end_at - file.position;
    if (own > 0) {
      byte_file head = file;
      head.new_end = nullptr;
      int error = byte_read(head, p, static_cast<int>(own), transferred);
      file.position += transferred;
      if (error != dos_ok || transferred < own) return error;
    }
    long long from = file.position - file.new_end_at;
    long long left = file.new_end_size - from;
    int n = static_cast<int>(std::min<long long>(left > 0 ? left : 0, count - transferred));
    memcpy(p + transferred, file.new_end + from, static_cast<size_t>(n));
    transferred += n;
    file.position += n;
    return dos_ok;
  }
  // A short read from a pipe is not the end; only a read of 0 is.
  while (transferred < count) {
    ssize_t n = read(file.fd, p + transferred, static_cast<size_t>(count - transferred));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos_error_from_errno(errno);
    if (n == 0) break;
    transferred += static_cast<int>(n);
  }
  file.position += transferred;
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
  if (file.folder_fd >= 0) close(file.folder_fd);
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

int check_own_name(const char* name) {
  std::string host;
  int error = resolve_new(name, host);
  if (error != dos_ok) return error;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return errno == ENOENT ? dos_ok : dos_error_from_errno(errno);
  return is_own(st) ? dos_ok : dos_file_exists;
}

int byte_create_new(byte_file& file, const char* name) {
  file = byte_file();
  std::string host;
  int error = resolve_new(name, host);
  if (error != dos_ok) return error;
  int fd = open_host_file(host, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) {
    if (errno == EEXIST) return dos_file_exists;
    return make_failure_error();
  }
  take(file, fd);
  return dos_ok;
}

int byte_create_fresh_exact(byte_file& file, const char* name) {
  file = byte_file();
  std::string host;
  int error = resolve_dos_path(name, file_name_bound, path_exact_last, host);
  if (error == dos_file_not_found) return dos_path_not_found;
  if (error != dos_ok) return error;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    if (!is_own(st)) return dos_file_exists;
    if (unlink(host.c_str()) != 0 && errno != ENOENT) return open_failure_error();
  } else if (errno != ENOENT) {
    return dos_error_from_errno(errno);
  }
  // O_EXCL: whatever took the name since, a link included, is refused.
  int fd = open_host_file(host, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) {
    if (errno == EEXIST) return dos_file_exists;
    return make_failure_error();
  }
  take(file, fd);
  return dos_ok;
}

int byte_create_own(byte_file& file, const char* name) {
  file = byte_file();
  std::string host;
  int error = resolve_new(name, host);
  if (error != dos_ok) return error;
  // O_EXCL refuses whatever holds the name, a link included, unfollowed.
  int fd = open_host_file(host, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) {
    if (errno != EEXIST) return make_failure_error();
    error = open_checked(host, O_RDWR, own_only, fd);
    // Gone between the two opens: someone else is at work on the name.
    if (error == dos_file_not_found) return dos_file_exists;
    if (error != dos_ok) return error;
    if (ftruncate(fd, 0) != 0) {
      error = dos_error_from_errno(errno);
      close(fd);
      return error;
    }
  }
  take(file, fd);
  return dos_ok;
}

namespace {

// Opens an existing file a DOS name names, with the checks of the owner
// rule; exact_spelling refuses a name matched only without regard to case.
int open_existing(byte_file& file, const char* name, int flags, open_rule owners, bool exact_spelling) {
  file = byte_file();
  std::string host;
  int error = resolve_dos_path(name, file_name_bound, path_existing, host);
  if (error != dos_ok) return error;
  if (exact_spelling && !spelt_exactly(name, host)) return dos_file_not_found;
  int fd = -1;
  error = open_checked(host, flags, owners, fd);
  if (error != dos_ok) return error;
  take(file, fd);
  return dos_ok;
}

}  // namespace

int byte_open_plain(byte_file& file, const char* name) { return open_existing(file, name, O_RDWR, any_owner, false); }

int byte_open_own_read(byte_file& file, const char* name) {
  return open_existing(file, name, O_RDONLY, own_only, false);
}

int byte_open_own_exact(byte_file& file, const char* name) {
  return open_existing(file, name, O_RDONLY, own_only, true);
}

int byte_create_unnamed(byte_file& file, const char* name) {
  file = byte_file();
  std::string host;
  int error = resolve_new(name, host);
  if (error != dos_ok) return error;
  const char* off = getenv("VORKELT_NO_UNNAMED_COPY");
  if (off != nullptr && *off != '\0') return dos_invalid_function;
  size_t slash = host.find_last_of('/');
  std::string folder = slash == 0 ? std::string("/") : host.substr(0, slash);
  int folder_fd = open_host_file(folder, O_RDONLY | O_DIRECTORY);
  if (folder_fd < 0) return make_failure_error();
  int fd = -1;
  do {
    fd = openat(folder_fd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    close(folder_fd);
    // Older kernels and some file systems (NFS, FUSE) have none.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) return dos_invalid_function;
    errno = err;
    return make_failure_error();
  }
  if (fd < 3) {
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = high;
  }
  take(file, fd);
  file.folder_fd = folder_fd;
  return dos_ok;
}

int delete_own_exact(const char* name) {
  std::string host;
  int error = resolve_dos_path(name, file_name_bound, path_exact_last, host);
  if (error == dos_file_not_found) return dos_path_not_found;
  if (error != dos_ok) return error;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return errno == ENOENT ? dos_ok : dos_error_from_errno(errno);
  if (!is_own(st)) return dos_file_exists;
  if (unlink(host.c_str()) != 0 && errno != ENOENT) return dos_error_from_errno(errno);
  return dos_ok;
}

int byte_publish_new(byte_file& file, const char* name) {
  if (!file.is_open || file.folder_fd < 0) return dos_file_not_open;
  std::string host;
  int error = resolve_new(name, host);
  if (error != dos_ok) return error;
  // The walk found a name that differs only in case: taken, as for DOS.
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) return dos_file_exists;
  if (errno != ENOENT) return dos_error_from_errno(errno);
  std::string last = host.substr(host.find_last_of('/') + 1);
  std::string self = "/proc/self/fd/" + std::to_string(file.fd);
  if (linkat(AT_FDCWD, self.c_str(), file.folder_fd, last.c_str(), AT_SYMLINK_FOLLOW) == 0) return dos_ok;
  if (errno == EEXIST) return dos_file_exists;
  return dos_error_from_errno(errno);
}

int rename_file_new(const char* old_name, const char* new_name) {
  std::string old_host;
  int error = resolve_changeable(old_name, old_host);
  if (error != dos_ok) return error;
  std::string new_host;
  error = resolve_new(new_name, new_host);
  if (error != dos_ok) return error;
  // The walk found a name that differs only in case: taken, as for DOS.
  struct stat st;
  if (lstat(new_host.c_str(), &st) == 0) return dos_file_exists;
  if (errno != ENOENT) return dos_error_from_errno(errno);
  if (renameat2(AT_FDCWD, old_host.c_str(), AT_FDCWD, new_host.c_str(), RENAME_NOREPLACE) == 0) return dos_ok;
  if (errno == EINVAL) {
    // No RENAME_NOREPLACE on this file system: a hard link never replaces
    // either, and the old name goes once the new one stands.
    if (link(old_host.c_str(), new_host.c_str()) == 0) {
      if (unlink(old_host.c_str()) == 0) return dos_ok;
      int saved = errno;
      unlink(new_host.c_str());  // back as it was; the old name still holds the file
      return dos_error_from_errno(saved);
    }
  }
  if (errno == EEXIST) return dos_file_exists;
  if (errno == ENOENT) return dos_path_not_found;
  return dos_error_from_errno(errno);  // EXDEV too: DOS renames on one drive only
}
