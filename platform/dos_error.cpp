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
// A number once given is never reused nor moved, so an old log's places
// still lead somewhere; new files take the next free one. Every file that
// could stop a run when it was numbered has an entry; base names are
// unique among them.
struct source_file_entry {
  unsigned number;
  const char* path;  // from the source root
};
const source_file_entry source_files[] = {
    {1, "platform/dos_error.cpp"},
    {2, "platform/dos_name.cpp"},
    {3, "platform/host_path_posix.cpp"},
    {4, "platform/drives_posix.cpp"},
    {5, "platform/file_attributes_posix.cpp"},
    {6, "platform/text_file_posix.cpp"},
    {7, "platform/byte_file_posix.cpp"},
    {8, "platform/dir_search_posix.cpp"},
    {9, "platform/start_posix.cpp"},
    {10, "platform/process_posix.cpp"},
    {11, "platform/environment_posix.cpp"},
    {12, "platform/clock_posix.cpp"},
    {13, "platform/console_posix.cpp"},
    {14, "platform/same_place_posix.cpp"},
    {16, "config/config_file.cpp"},
    {18, "screener/screener_state.cpp"},
    {19, "screener/screener_run.cpp"},
    {20, "screener/read_configuration.cpp"},
    {21, "screener/prepare_comment_files.cpp"},
    {22, "screener/run_program.cpp"},
    {23, "screener/archive_batch.cpp"},
    {24, "screener/name_lists.cpp"},
    {25, "screener/log_entry.cpp"},
    {26, "screener/archive_move.cpp"},
    {27, "screener/work_cleaner.cpp"},
    {28, "screener/operator_abort.cpp"},
    {30, "setup/setup_run.cpp"},
    {31, "setup/tool_discovery.cpp"},
    {32, "setup/config_prompts.cpp"},
    {34, "tools/command/vorkelt_command.cpp"},
    {44, "screener/batch_steps.cpp"},
    {45, "screener/archive_steps.cpp"},
};
// Numbers up to here are (or were) the table's; a file outside it hashes
// above them.
constexpr unsigned last_table_number = 45;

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
  for (const source_file_entry& entry : source_files)
    if (strcmp(base_name(entry.path), name) == 0) return entry.number;
  // FNV-1a folded to 16 bits, kept above the table so it never looks like
  // one of its numbers.
  unsigned hash = 2166136261u;
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  hash = (hash >> 16) ^ (hash & 0xFFFF);
  if (hash <= last_table_number) hash += 0x100;
  return hash & 0xFFFF;
}

bool source_file_table_entry(int index, unsigned& number, const char*& path) {
  if (index < 0 || index >= static_cast<int>(sizeof source_files / sizeof source_files[0])) return false;
  number = source_files[index].number;
  path = source_files[index].path;
  return true;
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
