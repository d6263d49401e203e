// Starting a host child: its handles, the program found on PATH without a
// shell, the child's side up to the exec, and the start confirmed.
#include "platform/host_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_path.h"

#include "platform/host_child_internal.h"

extern char** environ;

namespace host_child_detail {

double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is there into target, keeping at most limit bytes and
// counting every byte read into total; false at end of file or on an error.
bool drain_once(int fd, std::string& target, size_t limit, uint64_t& total) {
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      total += static_cast<uint64_t>(n);
      if (target.size() < limit) target.append(buffer, std::min(limit - target.size(), static_cast<size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::string entry_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool make_handles(const host_child_job& job, child_handles& h, std::string& error) {
  if (pipe2(h.status, O_CLOEXEC) != 0 || (job.feed_stdin && pipe2(h.in, O_CLOEXEC) != 0) ||
      (job.stdout_mode == host_output_capture && pipe2(h.out, O_CLOEXEC) != 0) ||
      (job.stderr_mode == host_output_capture && pipe2(h.err, O_CLOEXEC) != 0)) {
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

// In the child, which shares the parent's memory until its exec (vfork):
// only async-signal-safe calls that write nothing the parent reads, and
// every signal blocked until its handler is the default one, so that no
// handler of the parent's runs on the parent's memory in here.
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
  if (job.file_size_limit > 0) {
    rlimit size = {static_cast<rlim_t>(job.file_size_limit), static_cast<rlim_t>(job.file_size_limit)};
    rlimit no_core = {0, 0};
    // A core file would be written past the bound, into the folder watched.
    if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0) fail(errno);
  }
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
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

}  // namespace host_child_detail

using namespace host_child_detail;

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

namespace host_child_detail {

// Starts the child: its handles made, forked, its start confirmed. False,
// with result.error, when it did not start; h then holds nothing of it.
bool launch(const host_child_job& job, child_handles& h, pid_t& pid, host_child_result& result) {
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

  if (!make_handles(job, h, result.error)) return false;
  // vfork, not fork: the parent's page tables are not copied for a child
  // that only execs (a tenth of a millisecond a tool, three tools an
  // archive). The parent waits until the exec or the child's exit.
  sigset_t all, old_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  pid = vfork();
  if (pid == 0) start_child(job, h, argv.data(), envp.data(), stdin_path.c_str());
  int start_error = errno;
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) {
    result.error = std::string("cannot start a process: ") + std::strerror(start_error);
    return false;
  }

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

}  // namespace host_child_detail
