/*
 * Thin helpers over the host's file calls that report trouble through their result alone: false,
 * or a text holding no more than could be read.
 */
#include "check/check_host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_path.h"

namespace check {

bool is_directory(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string read_host_file(const std::string& path) {
  std::string text;
  int fd = open_host_file(path, O_RDONLY);
  if (fd < 0) return text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt a read before any byte arrives, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

bool write_host_file(const std::string& path, const std::string& bytes) {
  int fd = open_host_file(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  // The result is kept rather than returned at once, so that the descriptor is closed after a
  // failed write too.
  bool written = write_host_text(fd, bytes);
  // A failed close loses what was written as surely as a failed write.
  return ::close(fd) == 0 && written;
}

}  // namespace check
