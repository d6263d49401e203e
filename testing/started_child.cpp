/*
 * Starts child processes, collects their output and reaps them. start_child runs a program and
 * reports a failed exec as an error, while fork_child returns in both processes so that the test's
 * own code can run in the child. Both leave the process id and a non-blocking pipe end in
 * started_child, which the reading, signalling and waiting functions then share. A descriptor or
 * id set to -1 means closed or reaped, and the later calls check for it. Output has to be read
 * before wait_child, which closes the pipe.
 */
#include "testing/started_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/host_child.h"

namespace test_support {

namespace {

// Closes and forgets a descriptor.
void drop(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child: the output handles as asked; false when one cannot be had.
bool place_output(child_output output, int pipe_end, const std::string& output_path) {
  if (output == child_output_file) {
    int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && dup2(fd, 1) >= 0 && dup2(fd, 2) >= 0;
  }
  // The pipe ends are close-on-exec, but a descriptor made by dup2 is not, so only the copies at 1
  // and 2 reach the program. On failure errno is left for start_child to report.
  if (output == child_output_stdout || output == child_output_merged) {
    if (dup2(pipe_end, 1) < 0) return false;
    if (output == child_output_merged && dup2(pipe_end, 2) < 0) return false;
  }
  return true;
}

bool place_input(const start_job& job) {
  if (job.input == child_input_closed) {
    close(0);
    return true;
  }
  int fd = open(job.input == child_input_file ? job.input_path.c_str() : "/dev/null", O_RDONLY);
  return fd >= 0 && dup2(fd, 0) >= 0;
}

}  // namespace

// A status that is neither an exit nor a death by signal keeps the defaults: exited false,
// exit_code -1, signal 0.
child_end end_from_wait_status(int status) {
  child_end end;
  end.wait_status = status;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

[[noreturn]] void exec_in_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                const std::string& cwd, int report_fd) {
  // Ignored signals survive exec and would change what the program under
  // test does with Ctrl-C.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  // The signal mask survives exec too; a signal blocked here would stay blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (cwd.empty() || chdir(cwd.c_str()) == 0) {
    // The arrays only borrow the characters of argv and env, which must stay alive until exec
    // replaces the process. Both need a closing null pointer.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Returns only on failure. A bare name is looked up on this process's PATH, not on one given
    // in env.
    execvpe(args[0], args.data(), envp.data());
  }
  // Saved at once, because the write below may change errno. It holds the error of chdir or of
  // exec, whichever failed.
  int e = errno;
  if (report_fd >= 0) (void)!write(report_fd, &e, sizeof e);
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be written a second time.
  _exit(127);
}

pid_t fork_child(started_child& child, child_output output, bool new_session) {
  int out[2] = {-1, -1};
  bool piped = output == child_output_stdout || output == child_output_merged;
  if (piped && pipe2(out, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The child becomes leader of a new group whose id equals its pid; signal_child relies on this
    // when it signals the whole group.
    if (new_session) setsid();
    if (!place_output(output, out[1], "")) _exit(126);
    return 0;
  }
  // The parent must give up its write end, or the pipe would never report end of file and
  // finish_child would wait forever.
  drop(out[1]);
  if (pid < 0) {
    drop(out[0]);
    return -1;
  }
  if (out[0] >= 0) fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  child.output = out[0];
  child.out.clear();
  return pid;
}

bool start_child(started_child& child, const start_job& job, std::string& error) {
  if (job.argv.empty()) {
    error = "no program given";
    return false;
  }
  host_child_job for_environment;
  for_environment.environment = job.env;
  std::vector<std::string> env = host_child_environment(for_environment);
  // This pipe tells whether exec worked. Success closes its write end through O_CLOEXEC, so the
  // parent reads 0 bytes; a failure sends errno as one int.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  int out[2] = {-1, -1};
  bool piped = job.output == child_output_stdout || job.output == child_output_merged;
  if (piped && pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (job.new_session) setsid();
    if (!place_input(job) || !place_output(job.output, out[1], job.output_path)) {
      int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(127);
    }
    exec_in_child(job.argv, env, job.cwd, report[1]);
  }
  // Must come before the read below, which would otherwise wait on the parent's own copy of the
  // write end.
  close(report[1]);
  drop(out[1]);
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    drop(out[0]);
    return false;
  }
  int start_errno = 0;
  ssize_t got;
  do {
    got = read(report[0], &start_errno, sizeof start_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof start_errno)) {
    // The child has already given up, so it is reaped here and the caller gets no process to wait
    // for.
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    drop(out[0]);
    error = std::strerror(start_errno);
    return false;
  }
  if (out[0] >= 0) fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  child.output = out[0];
  child.out.clear();
  return true;
}

size_t read_child_output(started_child& child, int wait_ms) {
  if (child.output < 0) return 0;
  pollfd p = {child.output, POLLIN, 0};
  // A wait_ms of 0 only looks, and -1 waits without limit. A timeout and an interrupted poll both
  // return 0 with the pipe still open, so 0 alone does not mean the end.
  if (poll(&p, 1, wait_ms) <= 0) return 0;
  size_t before = child.out.size();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(child.output, buffer, sizeof buffer);
    if (n > 0) {
      child.out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An empty pipe gives EAGAIN and stays open. End of file or another error sets output to -1,
    // which is what ends the loop in finish_child.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) drop(child.output);
    break;
  }
  return child.out.size() - before;
}

void signal_child(const started_child& child, int signal_number, bool whole_group) {
  // The check matters once the child is reaped and pid is -1: kill with -1 would signal every
  // process this one may signal.
  if (child.pid > 0) kill(whole_group ? -child.pid : child.pid, signal_number);
}

bool child_has_ended(started_child& child, child_end& end, rusage* usage) {
  if (child.pid <= 0) return false;
  int status = 0;
  if (wait4(child.pid, &status, WNOHANG, usage) != child.pid) return false;
  end = end_from_wait_status(status);
  // The id is forgotten because the system may give it to another process. The pipe stays open, so
  // remaining output can still be read.
  child.pid = -1;
  return true;
}

child_end wait_child(started_child& child, rusage* usage) {
  // Closed before waiting, so a child blocked on a full pipe is released by a write error instead
  // of holding up the wait. Unread output is lost.
  drop(child.output);
  if (child.pid <= 0) return child_end();
  int status = 0;
  while (wait4(child.pid, &status, 0, usage) < 0 && errno == EINTR) {
  }
  child.pid = -1;
  return end_from_wait_status(status);
}

child_end finish_child(started_child& child) {
  while (child.output >= 0) read_child_output(child, -1);
  return wait_child(child);
}

void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

void reap_every_child(double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(-1, &status, WNOHANG);
    // Children that have already ended are collected without a pause; the time limit is checked
    // only when none is ready.
    if (r > 0) continue;
    if (r < 0 && errno == ECHILD) break;
    if (std::chrono::steady_clock::now() > until) break;
    usleep(2000);
  }
}

}  // namespace test_support
