#include "testing/test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace {

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP || type == FTW_D)
    rmdir(path);
  else
    unlink(path);
  return 0;
}

void make_parents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

// A child's own process state: default dispositions and an open mask, since
// ignored signals survive exec and would change what the program under test
// does with Ctrl-C.
void reset_signals_in_child() {
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// In the child: exec argv[0] (PATH lookup for a bare name) with env.
[[noreturn]] void exec_child(const child_options& options, std::vector<std::string>& env, int report_fd) {
  reset_signals_in_child();
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
    int e = errno;
    if (report_fd >= 0) (void)!write(report_fd, &e, sizeof e);
    _exit(127);
  }
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  execvpe(argv[0], argv.data(), envp.data());
  int e = errno;
  if (report_fd >= 0) (void)!write(report_fd, &e, sizeof e);
  _exit(127);
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false at end of file (or EIO from a pty master).
bool read_some(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

}  // namespace

std::string make_scratch_dir(const std::string& tag) {
  std::string pattern = "/tmp/vorkelt-test-" + tag + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
  return pattern;
}

void remove_tree(const std::string& host_path) {
  if (host_path.empty() || host_path == "/") return;
  nftw(host_path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes) {
  make_parents(path);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
  size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
  if (fclose(f) != 0 || written != bytes.size()) throw std::runtime_error("short write to " + path);
}

std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) result.append(buffer, n);
  fclose(f);
  return result;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string bin_path(const std::string& program) {
  const char* bin = getenv("VORKELT_BIN");
  std::string base = bin && *bin ? bin : VORKELT_DEFAULT_BIN;
  return base + "/" + program;
}

std::string source_path(const std::string& relative) {
  const char* source = getenv("VORKELT_SOURCE");
  std::string base = source && *source ? source : VORKELT_DEFAULT_SOURCE;
  return base + "/" + relative;
}

std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const std::string& change : changes) {
    size_t eq = change.find('=');
    std::string name = change.substr(0, eq);
    for (size_t i = 0; i < env.size();) {
      if (env[i].compare(0, name.size() + 1, name + "=") == 0)
        env.erase(env.begin() + static_cast<long>(i));
      else
        ++i;
    }
    if (eq != std::string::npos) env.push_back(change);
  }
  return env;
}

child_result run_child(const child_options& options) {
  child_result result;
  if (options.argv.empty()) {
    result.exit_code = 127;
    result.err = "run_child: empty argv";
    return result;
  }
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> env = child_environment(options.env);
  int out_pipe[2], err_pipe[2], in_pipe[2], report[2];
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC) ||
      pipe2(report, O_CLOEXEC))
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (pid == 0) {
    setsid();
    if (options.stdin_null) {
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
    } else {
      dup2(in_pipe[0], 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    exec_child(options, env, report[1]);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  close(report[1]);
  int in_fd = in_pipe[1];
  if (options.stdin_null || options.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    set_nonblocking(in_fd);
  }
  set_nonblocking(out_pipe[0]);
  set_nonblocking(err_pipe[0]);
  size_t in_done = 0;
  bool out_open = true, err_open = true;
  long long deadline = now_ms() + static_cast<long long>(options.timeout_seconds) * 1000;
  while (out_open || err_open) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int count = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out_open) { fds[count] = {out_pipe[0], POLLIN, 0}; out_index = count++; }
    if (err_open) { fds[count] = {err_pipe[0], POLLIN, 0}; err_index = count++; }
    if (in_fd >= 0) { fds[count] = {in_fd, POLLOUT, 0}; in_index = count++; }
    int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(left < 200 ? left : 200));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (out_index >= 0 && fds[out_index].revents) out_open = read_some(out_pipe[0], result.out);
    if (err_index >= 0 && fds[err_index].revents) err_open = read_some(err_pipe[0], result.err);
    if (in_index >= 0 && fds[in_index].revents) {
      ssize_t n = write(in_fd, options.stdin_data.data() + in_done, options.stdin_data.size() - in_done);
      if (n > 0) in_done += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || in_done == options.stdin_data.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  if (read(report[0], &exec_errno, sizeof exec_errno) == static_cast<ssize_t>(sizeof exec_errno)) {
    result.err += "cannot start " + options.argv[0] + ": " + strerror(exec_errno);
  }
  close(report[0]);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

bool pty_start(pty_session& s, const child_options& options) {
  if (options.argv.empty()) return false;
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> env = child_environment(options.env);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) exec_child(options, env, -1);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master);
  s.master = master;
  s.pid = pid;
  s.output.clear();
  s.consumed = 0;
  return true;
}

void pty_send(pty_session& s, const std::string& keys) {
  size_t done = 0;
  long long deadline = now_ms() + 5000;
  while (done < keys.size() && now_ms() < deadline) {
    ssize_t n = write(s.master, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{s.master, POLLOUT, 0};
      poll(&p, 1, 50);
    } else {
      return;
    }
  }
}

bool pty_wait_for(pty_session& s, const std::string& text, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  bool open = s.master >= 0;
  for (;;) {
    size_t at = s.output.find(text, s.consumed);
    if (at != std::string::npos) {
      s.consumed = at + text.size();
      return true;
    }
    long long left = deadline - now_ms();
    if (left <= 0 || !open) return false;
    pollfd p{s.master, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
    if (ready > 0) open = read_some(s.master, s.output);
    if (ready < 0 && errno != EINTR) return false;
  }
}

int pty_wait_exit(pty_session& s, int timeout_ms, int* signal_out) {
  if (signal_out) *signal_out = 0;
  if (s.pid <= 0) return -1;
  long long deadline = now_ms() + timeout_ms;
  bool open = s.master >= 0;
  int status = 0;
  bool ended = false;
  while (!ended) {
    pid_t done = waitpid(s.pid, &status, WNOHANG);
    if (done == s.pid) {
      ended = true;
      break;
    }
    if (now_ms() >= deadline) break;
    if (open) {
      pollfd p{s.master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) open = read_some(s.master, s.output);
    } else {
      usleep(10000);
    }
  }
  if (!ended) {
    kill(s.pid, SIGKILL);
    while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (open) read_some(s.master, s.output);
  if (s.master >= 0) close(s.master);
  s.master = -1;
  s.pid = -1;
  if (!ended) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status) && signal_out) *signal_out = WTERMSIG(status);
  return -1;
}
