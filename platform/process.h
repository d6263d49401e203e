// Running programs.
#ifndef VORKELT_PLATFORM_PROCESS_H
#define VORKELT_PLATFORM_PROCESS_H

// Program result: low byte the exit code, high byte the termination kind.
enum : int {
  ended_normally = 0,
  ended_by_ctrl_c = 1,          // SIGINT
  ended_by_critical_error = 2,  // any other signal
  ended_resident = 3,           // never produced on this host
};

// The two halves of a program result, and a result from them. Every
// reader of a result goes through these.
constexpr int program_exit_code(int result) { return result & 0xFF; }
constexpr int program_end_kind(int result) { return (result >> 8) & 0xFF; }
constexpr int make_program_result(int end_kind, int exit_code) { return (end_kind << 8) | (exit_code & 0xFF); }

// Maps a host wait status to a program result: a normal exit gives kind 0
// and its code; a signal gives code 0 and kind 1 for SIGINT, 2 otherwise.
// Pure, table-tested.
int program_result_from_wait_status(int wait_status);

// Runs the program named by a DOS path (cut to 79) with a command tail (cut
// to 126), waits for its end and returns its program result. The tail is
// split on blanks and tabs into the argument vector: no shell, no wildcard
// expansion, no quoting. The child inherits the host working directory,
// the environment and the standard handles; it is started with posix_spawn.
// While it runs this process ignores SIGINT and SIGQUIT and the terminal is
// in its own mode. A program that cannot be started writes one console line
// naming the DOS path and the reason and returns kind 0 with the DOS error
// number as exit code (2 not found, 5 not executable or a directory).
int execute_program(const char* dos_path, const char* tail);

// The same for the command interpreter, given as read_environment gives
// COMSPEC: a DOS path, or empty for the host program that COMSPEC names
// outside every drive, or for vorkelt-command beside the running program
// when COMSPEC is unset, so the default works with no drive map at all. A
// start failure's console line names the variable and its value as the
// environment holds it: "Cannot run COMSPEC=C:\NOPE.COM: file not found".
int execute_command_interpreter(const char* comspec, const char* tail);

// True when the last execute_program or execute_command_interpreter started
// its program (whatever its result); false after a start failure.
bool last_program_started();

#endif
