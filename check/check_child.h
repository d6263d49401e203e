// Running one configured program for the self-check: an argument vector
// (never a shell), its own session, a given working directory, standard
// input from a file or the null device, standard output and error captured,
// a changed environment and a wall-clock limit.
#ifndef VORKELT_CHECK_CHECK_CHILD_H
#define VORKELT_CHECK_CHECK_CHILD_H

#include <string>
#include <vector>

struct check_child_spec {
  std::string program;             // host path
  std::vector<std::string> args;   // argv[1...]
  std::string cwd;                 // host directory
  std::string stdin_path;          // empty: the null device
  std::string capture_path;        // where stdout and stderr go
  std::vector<std::string> env;    // the whole environment, NAME=VALUE
  int timeout_seconds = 360;
};

struct check_child_result {
  bool started = false;
  bool timed_out = false;
  bool exited = false;  // exit_code is valid
  int exit_code = -1;
  int signal = 0;
  std::string output;   // what it wrote, stdout and stderr together
  std::string error;    // why it could not be started
};

check_child_result run_check_child(const check_child_spec& job);

// A command tail split on blanks and tabs, as the screener passes it.
std::vector<std::string> split_tail(const std::string& tail);

// The current environment with NAME set to value (or added).
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

// The last non-empty lines of a program's output, joined with " / ", for a
// one-line diagnosis; at most `count` lines and 200 characters.
std::string output_gist(const std::string& output, int count = 2);

// How a run ended, in words: "exit 2", "killed by signal 9", "did not end
// within 360 seconds", "could not be started: ...".
std::string describe_end(const check_child_result& result, int timeout_seconds);

#endif
