#include "tools/standin/whole_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_path.h"
#include "tools/standin/dos_paths.h"

namespace standin {

bool write_all_bytes(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// The whole file into bytes (a string or a byte vector); false with err set
// to the cause.
template <typename Bytes>
bool read_host_file_into(const std::string& host_path, Bytes& bytes, int& err) {
  bytes.clear();
  int fd = open_host_file(host_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  unsigned char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

}  // namespace

bool read_whole_file(const std::string& host_path, std::vector<unsigned char>& bytes, std::string& error) {
  int err = 0;
  if (read_host_file_into(host_path, bytes, err)) return true;
  error = path_base_name(host_path) + " cannot be read: " + std::strerror(err);
  return false;
}

bool write_whole_file(const std::string& host_path, const std::vector<unsigned char>& bytes, std::string& error) {
  const std::string refused = path_base_name(host_path) + " is held by a link, a FIFO or another's file: not written";
  int fd = open_host_file(host_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Only a leftover of our own is written over; O_NONBLOCK so that a FIFO
    // under the name is not waited on.
    fd = open_host_file(host_path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) {
      error = refused;
      return false;
    }
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid())) {
      close(fd);
      error = refused;
      return false;
    }
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
      int err = errno;
      close(fd);
      error = path_base_name(host_path) + " cannot be written: " + std::strerror(err);
      return false;
    }
  }
  if (fd < 0) {
    error = path_base_name(host_path) + " cannot be written: " + std::strerror(errno);
    return false;
  }
  bool ok = write_all_bytes(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) error = path_base_name(host_path) + " cannot be written: " + std::strerror(err);
  return ok;
}

bool make_sibling_copy(const std::string& host_path, std::string& copy_path, std::string& error,
                       const std::string& suffix) {
  std::vector<unsigned char> bytes;
  if (!read_whole_file(host_path, bytes, error)) return false;
  return make_sibling_file(host_path, bytes, copy_path, error, suffix);
}

bool make_sibling_file(const std::string& host_path, const std::vector<unsigned char>& bytes, std::string& copy_path,
                       std::string& error, const std::string& suffix) {
  std::string folder = path_folder(host_path);
  std::string pattern = (folder == "/" ? std::string() : folder) + "/.vorkelt-XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemps creates with O_EXCL and mode 0600: a name planted in the
  // folder is never followed, and the copy stays ours until it is in place.
  int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    error = "no copy of " + path_base_name(host_path) + " can be made in its folder: " + std::strerror(errno);
    return false;
  }
  bool ok = write_all_bytes(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int err = errno;
  close(fd);
  if (!ok) {
    unlink(name.data());
    error = "no copy of " + path_base_name(host_path) + " can be made: " + std::strerror(err);
    return false;
  }
  copy_path = name.data();
  return true;
}

bool replace_with(const std::string& copy_path, const std::string& target_path, std::string& error) {
  struct stat original;
  mode_t mode = 0644;
  if (lstat(target_path.c_str(), &original) == 0 && S_ISREG(original.st_mode)) mode = original.st_mode & 0777;
  // Held open across the rename, so the mode goes to the copy itself and
  // never through whatever may stand under a name by then.
  int fd = open_host_file(copy_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path_base_name(target_path) + " cannot be replaced: " + std::strerror(errno);
    return false;
  }
  if (rename(copy_path.c_str(), target_path.c_str()) != 0) {
    error = path_base_name(target_path) + " cannot be replaced: " + std::strerror(errno);
    close(fd);
    return false;
  }
  fchmod(fd, mode);  // a copy left 0600 is still a complete archive
  close(fd);
  int dirfd = open_host_file(path_folder(target_path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return true;
}

}  // namespace standin
