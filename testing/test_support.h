// Test support shared by every folder's tests: scratch directories, real
// files, child processes with captured output, pseudo-terminal sessions.
// Nothing here goes through a shell. A namespace of its own: the stand-ins
// have a run_child and child_result of their own, and both are linked into
// some tests.
#ifndef VORKELT_TESTING_TEST_SUPPORT_H
#define VORKELT_TESTING_TEST_SUPPORT_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// A fresh directory /tmp/vorkelt-test-<tag>-XXXXXX; returns its host path.
std::string make_scratch_dir(const std::string& tag);
// Removes a file or a whole tree (missing is fine).
void remove_tree(const std::string& host_path);
// Writes bytes to a file, creating parent directories (at most 0755) and a
// new file (at most 0644): writable by their owner alone, whatever the umask.
void write_file(const std::string& path, const std::string& bytes);
// Whole contents; "" when missing.
std::string read_file(const std::string& path);
bool path_exists(const std::string& path);
// The names in a folder, "." and ".." left out, in byte order.
std::vector<std::string> list_folder(const std::string& path);
// $VORKELT_BIN/program (the build's bin folder when unset).
std::string bin_path(const std::string& program);
// $VORKELT_SOURCE/relative (the source tree this build came from when unset).
std::string source_path(const std::string& relative);

struct child_options {
  std::vector<std::string> argv;  // argv[0] is the program path (or a bare name, looked up on PATH)
  std::vector<std::string> env;   // NAME=VALUE set on top of the current environment; "NAME" alone unsets
  std::string cwd;                // empty: the test's own
  std::string stdin_data;         // fed to standard input when stdin_null is false
  bool stdin_null = true;         // standard input from /dev/null
  // Set: standard input is this file itself, every byte there before the
  // child starts (a key test must not race a pipe being filled).
  std::string stdin_path;
  int timeout_seconds = 60;  // then the child is killed (SIGKILL) and timed_out set
  // Set: standard output goes into this file (created or emptied) as a
  // redirection would send it, and standard error is the test's own.
  std::string stdout_path;
};

struct child_result {
  int exit_code = -1;  // -1 when ended by a signal or not started
  int signal = 0;      // the signal that ended it
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs a child in a new session (no controlling terminal) through the
// layer's runner (platform/host_child.h) and waits for it; stdout and stderr
// are kept apart and whole. When the program cannot be started, exit_code is
// 127 and err says why.
child_result run_child(const child_options& options);

// The environment a child gets: the current one with options.env applied.
std::vector<std::string> child_environment(const std::vector<std::string>& changes);

struct pty_session {
  int master = -1;
  pid_t pid = -1;
  std::string output;   // everything the child wrote so far
  size_t consumed = 0;  // pty_wait_for searches after this mark
};

// Starts a child on a new pseudo-terminal (its controlling terminal).
bool pty_start(pty_session& s, const child_options& options);
// Sends keys as typed; "\r" is Enter, "\x7f" backspace, "\x04" end of input.
void pty_send(pty_session& s, const std::string& keys);
// Reads output until text appears after the consumed mark, then moves the
// mark past it; false on timeout.
bool pty_wait_for(pty_session& s, const std::string& text, int timeout_ms);
// Drains output until the child ends; returns its exit code (-1 when ended by
// a signal, stored in *signal). On timeout kills the child and returns -1.
int pty_wait_exit(pty_session& s, int timeout_ms, int* signal = nullptr);

}  // namespace test_support

#endif
