#include "platform/host_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_path.h"

extern char** environ;

namespace {

double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is there into target, keeping at most limit bytes; false at
// end of file or on an error.
bool drain_once(int fd, std::string& target, size_t limit) {
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (target.size() < limit) target.append(buffer, std::min(limit - target.size(), static_cast<size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::string entry_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The pipes and files a child's standard handles come from, made before the
// fork so that the child itself only duplicates descriptors.
struct child_handles {
  int status[2] = {-1, -1};  // the child reports a failed start here
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int file = -1;
  int feed = -1;  // the file fed through the input pipe

  ~child_handles() {
    for (int* fd : {&status[0], &status[1], &in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &file, &feed})
      close_fd(*fd);
  }
};

// A child started in the background writes what is captured into a file
// in memory, so it never waits for a reader: [0] is this process's end,
// [1] the child's.
bool memory_output(int ends[2]) {
  ends[1] = static_cast<int>(memfd_create("vorkelt-child-output", MFD_CLOEXEC));
  if (ends[1] < 0) return false;
  ends[0] = fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
  return ends[0] >= 0;
}

bool make_handles(const host_child_job& job, child_handles& h, bool background, std::string& error) {
  auto output_ends = [&](int ends[2]) { return background ? memory_output(ends) : pipe2(ends, O_CLOEXEC) == 0; };
  if (pipe2(h.status, O_CLOEXEC) != 0 || (job.feed_stdin && pipe2(h.in, O_CLOEXEC) != 0) ||
      (job.stdout_mode == host_output_capture && !output_ends(h.out)) ||
      (job.stderr_mode == host_output_capture && !output_ends(h.err))) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (job.feed_stdin && !job.stdin_path.empty()) {
    h.feed = open_host_file(job.stdin_path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (h.feed < 0) {
      error = std::string(std::strerror(errno)) + " (input " + job.stdin_path + ")";
      return false;
    }
  }
  if (job.stdout_mode == host_output_file || job.stderr_mode == host_output_file) {
    h.file = open_host_file(job.output_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (h.file < 0) {
      error = std::string(std::strerror(errno)) + " (output " + job.output_path + ")";
      return false;
    }
  }
  return true;
}

// execvpe hands a file the kernel cannot run (ENOEXEC) to /bin/sh; this
// searches PATH the same way but lets such a file fail to start. In the
// child, so no allocation. Returns only on failure, errno set.
void exec_without_shell(char* const* argv, char* const* envp) {
  const char* name = argv[0];
  if (std::strchr(name, '/') != nullptr) {
    execve(name, argv, envp);
    return;
  }
  const char* path = getenv("PATH");
  if (path == nullptr || *path == '\0') path = "/bin:/usr/bin";
  size_t name_length = std::strlen(name);
  bool denied = false;
  char candidate[4096];
  for (const char* dir = path;;) {
    const char* end = std::strchr(dir, ':');
    size_t dir_length = end != nullptr ? static_cast<size_t>(end - dir) : std::strlen(dir);
    if (dir_length + name_length + 3 <= sizeof candidate) {
      size_t n = 0;
      if (dir_length == 0) candidate[n++] = '.';  // an empty entry is the working directory
      for (size_t i = 0; i < dir_length; ++i) candidate[n++] = dir[i];
      candidate[n++] = '/';
      std::memcpy(candidate + n, name, name_length + 1);
      execve(candidate, argv, envp);
      // As execvp: a denied one is remembered, a missing one skipped.
      if (errno == EACCES)
        denied = true;
      else if (errno != ENOENT && errno != ENOTDIR)
        return;
    }
    if (end == nullptr) break;
    dir = end + 1;
  }
  errno = denied ? EACCES : ENOENT;
}

// In the child: only async-signal-safe calls from here to the exec.
[[noreturn]] void start_child(const host_child_job& job, child_handles& h, char* const* argv, char* const* envp,
                              const char* stdin_path) {
  int stage = 0;  // 1 working directory, 2 input, 3 the program itself
  auto fail = [&](int err) {
    int report[2] = {stage, err};
    ssize_t ignored = ::write(h.status[1], report, sizeof report);
    (void)ignored;
    _exit(127);
  };
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  if (!job.cwd.empty()) {
    stage = 1;
    if (chdir(job.cwd.c_str()) != 0) fail(errno);
  }
  stage = 2;
  int in = h.in[0];
  if (!job.feed_stdin) {
    in = open(stdin_path, O_RDONLY | O_NOCTTY);
    if (in < 0) fail(errno);
  }
  dup2(in, 0);
  int null_out = -1;
  if (job.stdout_mode == host_output_discard || job.stderr_mode == host_output_discard)
    null_out = open("/dev/null", O_WRONLY);
  auto place = [&](host_output mode, int target, int pipe_end) {
    if (mode == host_output_capture)
      dup2(pipe_end, target);
    else if (mode == host_output_discard)
      dup2(null_out, target);
    else if (mode == host_output_file)
      dup2(h.file, target);
    else if (mode == host_output_merge)
      dup2(1, target);
  };
  place(job.stdout_mode == host_output_merge ? host_output_inherit : job.stdout_mode, 1, h.out[1]);
  place(job.stderr_mode, 2, h.err[1]);
  stage = 3;
  exec_without_shell(argv, envp);
  fail(errno);
  _exit(127);
}

struct sigpipe_hold {
  bool active = false;
  bool was_pending = false;
  sigset_t old_mask;

  explicit sigpipe_hold(bool hold) : active(hold) {
    if (!active) return;
    sigset_t pipe_only, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  }
  ~sigpipe_hold() {
    if (!active) return;
    sigset_t pipe_only, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
      timespec now = {0, 0};
      sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
};

}  // namespace

std::vector<std::string> host_child_environment(const host_child_job& job) {
  if (job.whole_environment) return job.environment;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& change : job.environment) {
    std::string name = entry_name(change);
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return entry_name(e) == name; }),
              env.end());
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

namespace {

// Starts the child: its handles made, forked, its start confirmed. False,
// with result.error, when it did not start; h then holds nothing of it.
bool launch(const host_child_job& job, bool background, child_handles& h, pid_t& pid, host_child_result& result) {
  if (job.argv.empty() || job.argv[0].empty()) {
    result.error = "no program given";
    return false;
  }
  // Everything the child needs is prepared before the fork.
  std::vector<char*> argv;
  for (const std::string& a : job.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text = host_child_environment(job);
  std::vector<char*> envp;
  for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string stdin_path = job.stdin_path.empty() ? "/dev/null" : job.stdin_path;

  if (!make_handles(job, h, background, result.error)) return false;
  pid = fork();
  if (pid < 0) {
    result.error = std::string("cannot start a process: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) start_child(job, h, argv.data(), envp.data(), stdin_path.c_str());

  for (int* fd : {&h.status[1], &h.in[0], &h.out[1], &h.err[1], &h.file}) close_fd(*fd);
  int report[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(h.status[0], report, sizeof report);
  } while (got < 0 && errno == EINTR);
  close_fd(h.status[0]);
  if (got == static_cast<ssize_t>(sizeof report)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string where = report[0] == 1   ? " (working directory " + job.cwd + ")"
                        : report[0] == 2 ? " (input " + stdin_path + ")"
                                         : "";
    result.error = std::strerror(report[1]) + where;
    return false;
  }
  result.started = true;
  return true;
}

}  // namespace

host_child_result run_host_child(const host_child_job& job) {
  host_child_result result;
  child_handles h;
  pid_t pid = -1;
  // A child that stops reading ends the feed, not this process: SIGPIPE is
  // held while it runs and a pending one taken back at the end.
  sigpipe_hold hold(job.feed_stdin);
  if (!launch(job, false, h, pid, result)) return result;

  for (int* fd : {&h.in[1], &h.out[0], &h.err[0]})
    if (*fd >= 0) fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
  // Readable once the child has ended, so the wait wakes at its end rather
  // than at the next check; -1 on kernels without it, which only makes the
  // end noticed later.
  int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // What is fed: stdin_data, or the file read a block at a time, so a large
  // input never sits in memory whole.
  size_t fed = 0;
  std::string block;
  const std::string* feeding = &job.stdin_data;
  if (h.feed >= 0) feeding = &block;
  if (h.in[1] >= 0 && h.feed < 0 && job.stdin_data.empty()) close_fd(h.in[1]);

  double deadline = monotonic_seconds() + std::max(job.timeout_seconds, 1);
  bool ended = false;
  for (;;) {
    pollfd fds[4];
    int count = 0;
    if (h.out[0] >= 0) fds[count++] = {h.out[0], POLLIN, 0};
    if (h.err[0] >= 0) fds[count++] = {h.err[0], POLLIN, 0};
    if (h.in[1] >= 0) fds[count++] = {h.in[1], POLLOUT, 0};
    if (exit_fd >= 0 && !ended) fds[count++] = {exit_fd, POLLIN, 0};
    double left = deadline - monotonic_seconds();
    if (left <= 0) break;
    int wait_ms = static_cast<int>(std::min(left * 1000.0, 50.0)) + 1;
    if (count > 0 && poll(fds, static_cast<nfds_t>(count), wait_ms) > 0) {
      for (int i = 0; i < count; ++i) {
        if (fds[i].revents == 0 || fds[i].fd == exit_fd) continue;
        if (fds[i].fd == h.in[1]) {
          if (h.feed >= 0 && fed == block.size()) {
            block.resize(65536);
            ssize_t got;
            do {
              got = ::read(h.feed, block.data(), block.size());
            } while (got < 0 && errno == EINTR);
            block.resize(got > 0 ? static_cast<size_t>(got) : 0);
            fed = 0;
            if (got <= 0) {
              close_fd(h.feed);
              close_fd(h.in[1]);
              continue;
            }
          }
          ssize_t n = ::write(h.in[1], feeding->data() + fed, feeding->size() - fed);
          if (n > 0) fed += static_cast<size_t>(n);
          if ((n < 0 && errno != EAGAIN && errno != EINTR) || (h.feed < 0 && fed == feeding->size())) close_fd(h.in[1]);
          continue;
        }
        bool is_out = fds[i].fd == h.out[0];
        if (!drain_once(fds[i].fd, is_out ? result.out : result.err, job.capture_limit))
          close_fd(is_out ? h.out[0] : h.err[0]);
      }
    } else if (count == 0) {
      timespec pause = {0, static_cast<long>(wait_ms) * 1000000L};
      nanosleep(&pause, nullptr);
    }
    if (!ended) {
      siginfo_t info;
      std::memset(&info, 0, sizeof info);
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        // The leader is a zombie now, so its id still names the group:
        // whatever it left behind goes with it.
        kill(-pid, SIGKILL);
        ended = true;
        close_fd(h.in[1]);
        // What is left in the pipes is drained; a descendant that left the
        // group could hold them open, so this is bounded too.
        deadline = std::min(deadline, monotonic_seconds() + 2.0);
      }
    }
    if (ended && h.out[0] < 0 && h.err[0] < 0) break;
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    result.timed_out = true;
  }
  close_fd(exit_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.timed_out) return result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

namespace {

// The input of a background child is fed by a copy of this process that
// does nothing else: it writes the bytes (or the file, a block at a time)
// into the pipe and ends. A reader that stops early ends it by SIGPIPE.
pid_t start_feeder(const host_child_job& job, child_handles& h) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  signal(SIGPIPE, SIG_DFL);
  int flags = fcntl(h.in[1], F_GETFL);
  fcntl(h.in[1], F_SETFL, flags & ~O_NONBLOCK);
  char buffer[65536];
  const char* data = job.stdin_data.data();
  size_t left = job.stdin_data.size();
  for (;;) {
    if (left == 0 && h.feed >= 0) {
      ssize_t got = ::read(h.feed, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      data = buffer;
      left = static_cast<size_t>(got);
    }
    if (left == 0) break;
    ssize_t n = ::write(h.in[1], data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  _exit(0);
}

}  // namespace

bool host_child_start(const host_child_job& job, host_child_running& running) {
  running = host_child_running();
  child_handles h;
  pid_t pid = -1;
  if (!launch(job, true, h, pid, running.result)) return false;
  if (job.feed_stdin) running.feeder_pid = start_feeder(job, h);
  running.pid = pid;
  running.exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  running.timeout_seconds = std::max(job.timeout_seconds, 1);
  running.deadline = monotonic_seconds() + running.timeout_seconds;
  running.capture_limit = job.capture_limit;
  std::swap(running.out_fd, h.out[0]);
  std::swap(running.err_fd, h.err[0]);
  return true;
}

namespace {

// What a background child wrote into its memory file, at most limit bytes.
void read_memory_output(int fd, std::string& target, size_t limit) {
  char buffer[8192];
  for (off_t at = 0; target.size() < limit;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    target.append(buffer, std::min(limit - target.size(), static_cast<size_t>(n)));
    at += n;
  }
}

}  // namespace

host_child_result host_child_finish(host_child_running& running) {
  host_child_result result = running.result;
  if (running.pid <= 0) return result;
  pid_t pid = running.pid;
  bool ended = false;
  for (;;) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      ended = true;
      break;
    }
    double left = running.deadline - monotonic_seconds();
    if (left <= 0) break;
    int wait_ms = static_cast<int>(std::min(left * 1000.0, 50.0)) + 1;
    if (running.exit_fd >= 0) {
      pollfd fd = {running.exit_fd, POLLIN, 0};
      poll(&fd, 1, wait_ms);
    } else {
      timespec pause = {0, static_cast<long>(wait_ms) * 1000000L};
      nanosleep(&pause, nullptr);
    }
  }
  // The group goes with its leader, whatever it left running; the feeder
  // has nothing left to feed.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (running.feeder_pid > 0) {
    kill(running.feeder_pid, SIGKILL);
    int feeder_status = 0;
    while (waitpid(running.feeder_pid, &feeder_status, 0) < 0 && errno == EINTR) {
    }
    running.feeder_pid = -1;
  }
  if (running.out_fd >= 0) read_memory_output(running.out_fd, result.out, running.capture_limit);
  if (running.err_fd >= 0) read_memory_output(running.err_fd, result.err, running.capture_limit);
  for (int* fd : {&running.out_fd, &running.err_fd, &running.exit_fd}) close_fd(*fd);
  running.pid = -1;
  if (!ended) {
    result.timed_out = true;
    return result;
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

bool host_child_passed(const host_child_result& result) {
  return result.started && result.exited && !result.timed_out && result.exit_code == 0;
}

std::string describe_host_child_end(const host_child_result& result, int timeout_seconds) {
  if (!result.started) return "could not be run: " + result.error;
  if (result.timed_out) return "did not end within " + std::to_string(timeout_seconds) + " seconds and was stopped";
  if (result.exited) return "exit " + std::to_string(result.exit_code);
  return "ended by signal " + std::to_string(result.signal);
}
