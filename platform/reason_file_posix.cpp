/*
 * Keeps one host path for the process and exports it so that started programs inherit it; without
 * a successful setup, clearing does nothing and reading gives an empty reason.
 */
#include "platform/reason_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace {

std::string reason_host;

}  // namespace

int reason_file_setup(const char* dos_path) {
  int error = resolve_dos_path(dos_path, file_name_bound, path_new_last, reason_host);
  if (error != dos_ok) {
    reason_host.clear();
    // Started programs must not inherit a name from an earlier setup.
    unsetenv(reason_file_variable);
    return error;
  }
  setenv(reason_file_variable, reason_host.c_str(), 1);
  return dos_ok;
}

void reason_file_clear() {
  if (!reason_host.empty()) unlink(reason_host.c_str());
}

void reason_file_read(short_string<255>& reason) {
  reason.clear();
  if (reason_host.empty()) return;
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a link.
  int fd = open_host_file(reason_host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  char buffer[256];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return;
  int length = 0;
  while (length < n && buffer[length] != '\n' && buffer[length] != '\r') ++length;
  reason.assign(buffer, length);
}

void reason_file_remove() { reason_file_clear(); }
