// Running programs on a Linux host: posix_spawn with an argument vector,
// never a shell.
#include "platform/process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/host_path.h"
#include "platform/short_string.h"
#include "platform/spawn_posix.h"

extern char** environ;

namespace {

constexpr int program_path_bound = 79;
constexpr int command_tail_bound = 126;
// Room for every word of a 126-character tail and the program.
constexpr int max_arguments = 66;

constexpr const char* cannot_run_text = "Cannot run ";

const char* reason_text(int error) {
  switch (error) {
    case dos_file_not_found:
      return "file not found";
    case dos_path_not_found:
      return "path not found";
    default:
      return "access denied";
  }
}

// One console line naming the program and the cause; the result says the
// run did not pass.
int report_start_failure(const char* dos_path, int error, const char* cause) {
  char line[300];
  snprintf(line, sizeof line, "%s%s: %s", cannot_run_text, dos_path, cause ? cause : reason_text(error));
  console_write_line(line);
  return make_program_result(ended_normally, error);
}

bool is_separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int program_result_from_wait_status(int wait_status) {
  if (WIFEXITED(wait_status)) return make_program_result(ended_normally, WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    int kind = WTERMSIG(wait_status) == SIGINT ? ended_by_ctrl_c : ended_by_critical_error;
    return make_program_result(kind, 0);
  }
  // Stopped or continued: waitpid without WUNTRACED never gives these.
  return make_program_result(ended_by_critical_error, 0);
}

namespace {

bool started_last = false;

int run_host_program(const char* shown, std::string& host, const char* tail);

}  // namespace

bool last_program_started() { return started_last; }

int execute_program(const char* dos_path, const char* tail) {
  started_last = false;
  short_string<program_path_bound> path;
  path.assign(dos_path);
  std::string host;
  int error = resolve_dos_path(path.c_str(), program_path_bound, path_existing, host);
  if (error != dos_ok) return report_start_failure(path.c_str(), error, nullptr);
  return run_host_program(path.c_str(), host, tail);
}

int execute_command_interpreter(const char* comspec, const char* tail) {
  started_last = false;
  // The line names the variable and its value as the environment holds it.
  const char* value = getenv(comspec_variable);
  std::string shown = std::string(comspec_variable) + "=" + (value != nullptr ? value : "(unset)");
  std::string host;
  if (comspec[0] == '\0') {
    host = command_interpreter_host_path();
  } else {
    short_string<program_path_bound> path;
    path.assign(comspec);
    int error = resolve_dos_path(path.c_str(), program_path_bound, path_existing, host);
    if (error != dos_ok) return report_start_failure(shown.c_str(), error, nullptr);
  }
  return run_host_program(shown.c_str(), host, tail);
}

namespace {

int run_host_program(const char* shown, std::string& host, const char* tail) {
  short_string<command_tail_bound> cut_tail;
  cut_tail.assign(tail);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return report_start_failure(shown, dos_error_from_errno(errno), nullptr);
  if (S_ISDIR(st.st_mode)) return report_start_failure(shown, dos_access_denied, "is a directory");
  if (!S_ISREG(st.st_mode) || access(host.c_str(), X_OK) != 0)
    return report_start_failure(shown, dos_access_denied, "not an executable program");

  // The tail split on blanks and tabs: no quoting, no wildcards.
  char words[command_tail_bound + 1];
  memcpy(words, cut_tail.c_str(), static_cast<size_t>(cut_tail.length) + 1);
  char* argv[max_arguments + 2];
  int argc = 0;
  argv[argc++] = host.data();
  for (int i = 0; i < cut_tail.length;) {
    while (i < cut_tail.length && is_separator(words[i])) words[i++] = '\0';
    if (i >= cut_tail.length) break;
    argv[argc++] = words + i;
    while (i < cut_tail.length && !is_separator(words[i])) ++i;
  }
  argv[argc] = nullptr;

  posix_spawnattr_t attributes;
  init_child_spawn_attributes(attributes);

  // Ctrl-C and Ctrl-\ end the child, not this process; the child starts
  // with the default dispositions.
  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  console_release_terminal();

  pid_t pid = 0;
  int spawn_error = posix_spawn(&pid, host.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  if (spawn_error == 0) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        status = W_EXITCODE(0, SIGKILL);  // the child is lost: never a pass
        break;
      }
    }
  }

  console_take_terminal();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);

  if (spawn_error != 0) return report_start_failure(shown, dos_error_from_errno(spawn_error), strerror(spawn_error));
  started_last = true;
  return program_result_from_wait_status(status);
}

}  // namespace

void init_child_spawn_attributes(posix_spawnattr_t& attributes) {
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

void reset_signals_for_program() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);  // numbers the C library keeps are refused
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
