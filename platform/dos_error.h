// DOS error numbers and the I/O failure stop.
//
// Every platform operation that can fail returns one of these numbers
// (0 for success); program code decides whether a failure is one it tests
// itself or an I/O failure stop.
#ifndef VORKELT_PLATFORM_DOS_ERROR_H
#define VORKELT_PLATFORM_DOS_ERROR_H

enum : int {
  dos_ok = 0,
  dos_invalid_function = 1,  // what is asked cannot be done here (an unnamed file on this file system)
  dos_file_not_found = 2,
  dos_path_not_found = 3,
  dos_no_handle_free = 4,
  dos_access_denied = 5,
  dos_no_more_files = 18,
  dos_file_exists = 80,        // the name is taken (a create that never replaces)
  dos_disk_write_short = 101,  // a write to a text file stored fewer bytes than asked
  dos_file_not_open = 103,
};

// The one mapping from a host errno to a DOS error number, for failures that
// do not come from the path walk: EMFILE/ENFILE give 4, EACCES/EPERM/EROFS/
// EISDIR/ENOTEMPTY/EEXIST give 5, ENOENT 2, ENOTDIR 3, EBADF 103, anything
// else 5.
int dos_error_from_errno(int host_errno);

// The stops below live in process_end_posix.cpp, apart from the numbers
// and the place table, which know nothing else of the layer.
//
// Writes "Runtime error NNN at SSSS:OOOO." to standard output and ends the
// process with exit code NNN, at once: nothing is cleaned up except the
// terminal mode. SSSS is the number of the source file in the table of
// dos_error.cpp (a hash of its name for a file not in the table), OOOO the
// line, both in upper-case hexadecimal.
[[noreturn]] void io_failure_stop_at(int error, const char* source_file, int line);

#define io_failure_stop(error) io_failure_stop_at((error), __FILE__, __LINE__)

// Ends the process with the given exit code after putting back an upload
// the screener had pinned (upload_pin.h) and restoring the terminal. The
// orderly stops and the normal end of both programs go through here.
[[noreturn]] void end_process(int exit_code);

// Where the stops of a run are noted besides the console (the screener's
// log): a DOS path, resolved at each note. Each stop_note, and each I/O
// failure stop,
// then appends the time and its text as one line, but only to a log file
// that already exists and is a regular file with one link: a stop never
// creates a file nor writes through a planted one. Empty: no notes.
void set_stop_log(const char* dos_log_path);
void stop_note(const char* text);

// Writes text and a line end to standard error, before the console is up
// or where a cron job's mail must show it.
void write_error_line(const char* text);

// The number a source file has in the place of a runtime error: its
// number in the table of dos_error.cpp, or a 16-bit hash of its base name
// above every table number for a file not in the table.
unsigned source_file_number(const char* source_file);
// The table's entry at index (from 0): its number and its path from the
// source root; false past the end.
bool source_file_table_entry(int index, unsigned& number, const char*& path);

#endif
