// A child the test keeps hold of while it runs, for what run_child cannot
// do: run a part of the test itself in a child, stop or kill it at a chosen
// moment, read its output as it comes, sample it while it runs. Everything
// else goes through run_child. Never through a shell.
#ifndef VORKELT_TESTING_STARTED_CHILD_H
#define VORKELT_TESTING_STARTED_CHILD_H

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

enum child_input {
  child_input_null,    // the null device
  child_input_file,    // input_path
  child_input_closed,  // no handle 0 at all
};

enum child_output {
  child_output_inherit,  // this process's handles
  child_output_stdout,   // standard output into the pipe, standard error inherited
  child_output_merged,   // standard output and error into the pipe
  child_output_file,     // both into output_path, created or emptied
};

struct start_job {
  std::vector<std::string> argv;  // argv[0]: a path, or a bare name looked up on PATH
  std::vector<std::string> env;   // changes to this process's environment, as child_options::env
  std::string cwd;                // empty: the test's own
  child_input input = child_input_null;
  std::string input_path;
  child_output output = child_output_merged;
  std::string output_path;
  bool new_session = true;  // no controlling terminal; its group can be killed whole
};

struct started_child {
  pid_t pid = -1;
  int output = -1;  // read end of the output pipe, non-blocking; -1 when closed or not captured
  std::string out;  // everything read from it so far
};

// How a child ended, decoded from its wait status in one place.
struct child_end {
  bool exited = false;  // by exit(); exit_code valid
  int exit_code = -1;   // -1 when ended by a signal
  int signal = 0;       // the signal that ended it
  int wait_status = 0;  // as the kernel gave it, for messages
};

child_end end_from_wait_status(int status);

// Forks and execs job; false with error filled when the program could not
// be started (nothing is left running then).
bool start_child(started_child& child, const start_job& job, std::string& error);

// Forks with the output handled as job.output (input is left alone); returns
// 0 in the child, which must end with _exit, the child's id in this process,
// -1 when the fork failed. stdio is flushed first, so nothing buffered is
// written twice.
pid_t fork_child(started_child& child, child_output output, bool new_session);

// Waits at most wait_ms for output and appends what came to child.out;
// returns how many bytes came. The pipe is closed at its end.
size_t read_child_output(started_child& child, int wait_ms);

// The whole process group with whole_group (the child's own session), else
// the child alone.
void signal_child(const started_child& child, int signal_number, bool whole_group);

// Reaps the child when it has ended, without waiting; true then. usage as
// for wait_child.
bool child_has_ended(started_child& child, child_end& end, rusage* usage = nullptr);

// Waits for the end, closes the output pipe; usage, when given, gets the
// resources of the child and of everything it waited for.
child_end wait_child(started_child& child, rusage* usage = nullptr);

// Reads the output to its end, then waits.
child_end finish_child(started_child& child);

// Makes this process the one that inherits the orphans of its descendants,
// so what a killed child leaves running can be waited for.
void adopt_orphans();
// Reaps every remaining child of this process (ones adopted included) until
// none is left or seconds have passed.
void reap_every_child(double seconds);

// In a child just forked: the test's own signal state undone, cwd entered,
// argv[0] executed with env (whole NAME=VALUE entries). On failure errno is
// written to report_fd (when >= 0) and the child ends with 127.
[[noreturn]] void exec_in_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                const std::string& cwd, int report_fd);

// Runs body in a forked child with its standard output captured; the child
// ends with 250 when body returns.
struct forked_result {
  std::string out;
  int exit_code = -1;  // -1 when ended by a signal
};
template <typename Body>
forked_result run_forked(Body body) {
  started_child child;
  pid_t pid = fork_child(child, child_output_stdout, false);
  if (pid == 0) {
    body();
    _exit(250);
  }
  forked_result result;
  if (pid < 0) return result;
  result.exit_code = finish_child(child).exit_code;
  result.out = child.out;
  return result;
}

}  // namespace test_support

#endif
