/*
 * Takes the one-run lock as a non-blocking flock on a regular file and keeps the descriptor open
 * in lock_fd, since closing it would drop the lock. Each failure leaves its cause in lock_error
 * for run_lock_error.
 */
#include "platform/run_state.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace {

int lock_fd = -1;
std::string lock_error;

}  // namespace

run_lock_outcome run_lock_take(const char* dos_lock_path) {
  std::string lock_host;
  if (resolve_dos_path(dos_lock_path, file_name_bound, path_new_last, lock_host) != dos_ok) {
    lock_error = "its folder cannot be found";
    return run_lock_failed;
  }
  int fd = open_host_file(lock_host, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    lock_error = std::strerror(errno);
    return run_lock_failed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    lock_error = "it is not a regular file";
    return run_lock_failed;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may overwrite errno and make a busy lock look like a failure.
    int err = errno;
    close(fd);
    // A busy lock leaves lock_error as it was.
    if (err == EWOULDBLOCK) return run_lock_busy;
    lock_error = std::strerror(err);
    return run_lock_failed;
  }
  lock_fd = fd;
  return run_lock_taken;
}

const char* run_lock_error() { return lock_error.c_str(); }
