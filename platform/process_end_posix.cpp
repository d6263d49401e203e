// The stops: the I/O failure stop, the notes of a stop in the log, and the
// end of the process, which puts back an upload the screener had pinned
// and gives the terminal back before anything else.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/host_path.h"
#include "platform/upload_pin.h"

namespace {

const char runtime_error_format[] = "Runtime error %03d at %04X:%04X.\n";

void write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the process ends anyway; there is no one left to tell
    text += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void io_failure_stop_at(int error, const char* source_file, int line) {
  char text[64];
  int n = snprintf(text, sizeof text, runtime_error_format, error & 0xFF, source_file_number(source_file),
                   static_cast<unsigned>(line) & 0xFFFF);
  fflush(stdout);
  write_all(1, text, static_cast<size_t>(n));
  if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
  stop_note(text);
  end_process(error & 0xFF);
}

namespace {

std::string stop_log;

}  // namespace

void set_stop_log(const char* dos_log_path) { stop_log = dos_log_path != nullptr ? dos_log_path : ""; }

void stop_note(const char* text) {
  if (stop_log.empty()) return;
  // Resolved when the stop comes, as the log entries resolve it: a relative
  // log lies in the current directory.
  std::string host;
  if (resolve_dos_path(stop_log.c_str(), file_name_bound, path_existing, host) != dos_ok) return;
  int fd = open_host_file(host, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st;
  // A read-only log stays as it is, for root too, as the layer's rule has it.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 0222) != 0) {
    int hour = 0, minute = 0, year = 0, month = 1, day = 1, day_of_week = 0;
    get_time_of_day(hour, minute);
    get_date(year, month, day, day_of_week);
    char stamp[64];
    format_dos_timestamp(year, month, day, day_of_week, hour, minute, stamp, static_cast<int>(sizeof stamp));
    std::string line = std::string(stamp) + " " + text + "\r\n";
    write_all(fd, line.data(), line.size());
  }
  close(fd);
}

void write_error_line(const char* text) {
  write_all(2, text, strlen(text));
  write_all(2, "\n", 1);
}

void end_process(int exit_code) {
  // An upload pinned when a stop comes goes back under its name; the next
  // run finds whatever could not go back (upload_pin.h).
  pin_put_back_at_exit();
  console_release_terminal();
  fflush(nullptr);
  _exit(exit_code);
}
