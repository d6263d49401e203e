// Running a host program as a child and waiting for it: the one runner for
// the stand-ins (the real Linux tools), the self-check and the tests. The
// screener's own programs are started by execute_program (process.h).
//
// The child gets its own session and process group (no controlling
// terminal, so nothing can prompt on a tty), every signal at its default
// and none blocked, standard input from a file, the null device or a pipe
// fed with given bytes, and a wall-clock limit after which its whole group
// is killed. Whatever it leaves running in its group when it ends is
// killed too. What it may write can be bounded: the size of any one file,
// the bytes under a folder, the bytes of its standard output. Never through
// a shell.
#ifndef VORKELT_PLATFORM_HOST_CHILD_H
#define VORKELT_PLATFORM_HOST_CHILD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum host_output {
  host_output_inherit,  // this process's own handle
  host_output_capture,  // into the result (capture_limit bytes kept, the rest drained)
  host_output_discard,  // the null device
  host_output_file,     // output_path, created or emptied; stdout and stderr may share it
  host_output_merge,    // stderr only: wherever stdout goes
};

struct host_child_job {
  std::vector<std::string> argv;  // argv[0]: a path, or a bare name looked up on PATH
  std::string cwd;                // empty: this process's working directory
  std::string stdin_path;         // empty: the null device
  // Standard input through a pipe instead: stdin_data, or with stdin_path
  // given, that file's bytes fed a block at a time (a reader that must not
  // seek, whatever the size).
  bool feed_stdin = false;
  std::string stdin_data;
  host_output stdout_mode = host_output_capture;
  host_output stderr_mode = host_output_merge;
  std::string output_path;  // for host_output_file
  // Applied to this process's environment in order: "NAME=VALUE" sets,
  // "NAME" alone unsets. With whole_environment it is the whole environment.
  std::vector<std::string> environment;
  bool whole_environment = false;
  int timeout_seconds = 60;
  size_t capture_limit = 1048576;  // per captured stream
  // What a decoder fooled or taken over by its input may write, bounded
  // where it writes rather than judged afterwards (0: no bound):
  // - file_size_limit: no regular file it writes grows past this many
  //   bytes (RLIMIT_FSIZE, soft and hard, set before the exec; no core
  //   file). A write that would cross it is cut short at the limit, the
  //   next one ends the child with SIGXFSZ: the tools here stop at once
  //   either way, as on a full disk;
  // - watch_limit: the regular files under watch_folder (not followed
  //   through links) hold at most this many bytes together, checked every
  //   10 ms while it runs and once at its end; past it the whole group is
  //   killed. Many files, each within file_size_limit, cannot add up past
  //   it by more than a tick's writing;
  // - output_limit: once more than this many bytes came on a captured
  //   stdout (kept or not; capture_limit 0 only counts them), the whole
  //   group is killed.
  uint64_t file_size_limit = 0;
  std::string watch_folder;
  uint64_t watch_limit = 0;
  uint64_t output_limit = 0;
};

struct host_child_result {
  bool started = false;    // false: not run (missing program, bad cwd or input); error says why
  bool timed_out = false;  // killed, with its whole process group, at the limit
  bool exited = false;     // ended by exit(); exit_code valid
  int exit_code = -1;
  int signal = 0;     // the signal that ended it, when not exited
  std::string out;    // captured stdout (and stderr when merged)
  std::string err;    // captured stderr
  std::string error;  // why it was not started: "No such file or directory (working directory /x)"
  // A write bound was reached: SIGXFSZ, a file under watch_folder at
  // file_size_limit (a write cut short there), or the folder past
  // watch_limit. Read before exited and signal: the end is the bound's.
  bool wrote_too_much = false;
  bool output_too_long = false;  // stdout passed output_limit and the group was killed
  uint64_t out_bytes = 0;        // every byte read from a captured stdout, kept or not
};

host_child_result run_host_child(const host_child_job& job);

// True when the child ran and exited with code 0.
bool host_child_passed(const host_child_result& result);

// How a run ended, in words: "exit 2", "ended by signal 9", "did not end
// within 60 seconds and was stopped", "could not be run: ...", "wrote more
// than it may and was stopped", "printed more than it may and was stopped".
std::string describe_host_child_end(const host_child_result& result, int timeout_seconds);

// The environment a child of job gets (this process's with job.environment
// applied, or job.environment itself), as NAME=VALUE entries.
std::vector<std::string> host_child_environment(const host_child_job& job);

#endif
