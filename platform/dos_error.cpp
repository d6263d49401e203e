#include "platform/dos_error.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_path.h"
#include "platform/upload_pin.h"

namespace {

// The place of a runtime error is this table's number for the source file
// and the line in it, so "at 0012:004F" leads straight to the failing call.
// New files go at the end: the numbers of the old ones must not move.
const char* const source_files[] = {
    "dos_error.cpp",
    "dos_name.cpp",
    "host_path_posix.cpp",
    "drives_posix.cpp",
    "file_attributes_posix.cpp",
    "text_file_posix.cpp",
    "byte_file_posix.cpp",
    "dir_search_posix.cpp",
    "start_posix.cpp",
    "process_posix.cpp",
    "environment_posix.cpp",
    "clock_posix.cpp",
    "console_posix.cpp",
    "same_place_posix.cpp",
    "config_record.cpp",
    "config_file.cpp",
    "main.cpp",
    "screener_state.cpp",
    "screener_run.cpp",
    "read_configuration.cpp",
    "prepare_comment_files.cpp",
    "run_program.cpp",
    "archive_batch.cpp",
    "name_lists.cpp",
    "log_entry.cpp",
    "archive_move.cpp",
    "work_cleaner.cpp",
    "operator_abort.cpp",
    "same_directory.cpp",
    "setup_run.cpp",
    "tool_discovery.cpp",
    "config_prompts.cpp",
    "config_writer.cpp",
    "vorkelt_command.cpp",
    "standin_main.cpp",
    "role_zip.cpp",
    "role_lha.cpp",
    "role_pak.cpp",
    "role_arj.cpp",
    "role_scan.cpp",
    "lha_headers.cpp",
    "pak_trailer.cpp",
};

const char runtime_error_format[] = "Runtime error %03d at %04X:%04X.\n";

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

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

unsigned source_file_number(const char* source_file) {
  const char* name = base_name(source_file);
  int count = static_cast<int>(sizeof source_files / sizeof source_files[0]);
  for (int i = 0; i < count; ++i)
    if (strcmp(source_files[i], name) == 0) return static_cast<unsigned>(i + 1);
  // FNV-1a folded to 16 bits, kept above the table so it never looks like
  // one of its numbers.
  unsigned hash = 2166136261u;
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  hash = (hash >> 16) ^ (hash & 0xFFFF);
  if (hash <= static_cast<unsigned>(count)) hash += 0x100;
  return hash & 0xFFFF;
}

int dos_error_from_errno(int host_errno) {
  switch (host_errno) {
    case EMFILE:
    case ENFILE:
      return dos_no_handle_free;
    case ENOENT:
      return dos_file_not_found;
    case ENOTDIR:
      return dos_path_not_found;
    case EBADF:
      return dos_file_not_open;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ENOTEMPTY, EEXIST and everything
      // without a DOS counterpart.
      return dos_access_denied;
  }
}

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

