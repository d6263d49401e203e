/*
 * Runs programs under test and handles the files they use. Plain children go through run_child,
 * which maps its options onto the platform's runner and the runner's answer back. Terminal
 * sessions keep their state in a pty_session: pty_start fills it, pty_send writes keys,
 * pty_wait_for and pty_wait_exit append what the child writes to the same output text, and
 * pty_wait_exit ends the session. The master handle is non-blocking, so each of these waits in
 * short polls against a deadline.
 */
#include "testing/test_support.h"

#include <dirent.h>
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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "platform/host_child.h"
#include "testing/started_child.h"

namespace test_support {

namespace {

// Monotonic, so a change of the wall clock neither shortens nor stretches a deadline.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Called by nftw for each entry. The results of rmdir and unlink are ignored and 0 is returned,
// because any other value would end the walk and leave the rest of the tree.
int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP || type == FTW_D)
    rmdir(path);
  else
    unlink(path);
  return 0;
}

// Folders and files are made writable by their owner alone, whatever the
// umask (002 would let the group write): the screener refuses a start
// directory or a configuration that its group may write.
void make_parents(const std::string& path) {
  // Starts at 1 to skip a leading "/", and never makes the last component: "/a/b/c" makes "/a" and
  // "/a/b". A failed mkdir is ignored since the folder usually exists; a parent that is really
  // missing shows when the caller opens the file.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false at end of file (or EIO from a pty master).
bool read_some(int fd, std::string& into) {
  char buffer[4096];
  // Reads until nothing is left, so fd must be non-blocking; on a blocking one the read after the
  // last byte would hang.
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
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
  return pattern;
}

void remove_tree(const std::string& host_path) {
  if (host_path.empty() || host_path == "/") return;
  // FTW_DEPTH reports a folder after its contents, when rmdir can succeed. FTW_PHYS keeps the walk
  // from following symbolic links, so a link is removed and its target stays.
  nftw(host_path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes) {
  make_parents(path);
  // The mode counts only when the file is created; an existing file keeps the mode it has.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (fd >= 0 && !f) close(fd);
  if (!f) throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
  size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
  // fclose comes first in the test, so the file is closed even after a short fwrite, and an error
  // that appears only when the buffer is flushed is caught too.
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

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool path_exists(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a dangling symbolic link counts as existing.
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
  host_child_job job;
  job.environment = changes;
  return host_child_environment(job);
}

child_result run_child(const child_options& options) {
  child_result result;
  if (options.argv.empty()) {
    result.exit_code = 127;
    result.err = "run_child: empty argv";
    return result;
  }
  host_child_job job;
  job.argv = options.argv;
  job.cwd = options.cwd;
  // stdin_path wins over stdin_data and stdin_null.
  if (!options.stdin_path.empty()) {
    job.stdin_path = options.stdin_path;
  } else {
    job.feed_stdin = !options.stdin_null;
    job.stdin_data = options.stdin_data;
  }
  job.stdout_mode = host_output_capture;
  job.stderr_mode = host_output_capture;
  if (!options.stdout_path.empty()) {
    job.stdout_mode = host_output_file;
    job.output_path = options.stdout_path;
    job.stderr_mode = host_output_inherit;
  }
  job.environment = options.env;
  job.timeout_seconds = options.timeout_seconds;
  job.capture_limit = SIZE_MAX;  // tests compare whole outputs
  host_child_result ran = run_host_child(job);
  result.out = ran.out;
  result.err = ran.err;
  result.timed_out = ran.timed_out;
  if (!ran.started) {
    result.exit_code = 127;
    result.err += "cannot start " + options.argv[0] + ": " + ran.error;
  } else if (ran.timed_out) {
    result.signal = SIGKILL;  // what the limit ended it with
  } else if (ran.exited) {
    result.exit_code = ran.exit_code;
  } else {
    result.signal = ran.signal;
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
  // With no report handle, a program that cannot be executed still gives true here and shows later
  // as exit code 127 from pty_wait_exit.
  if (pid == 0) exec_in_child(options.argv, env, options.cwd, -1);
  // Keeps programs started later from inheriting the master and holding the terminal open.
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
    // Searched before the deadline and the end of output are checked, so text that came with the
    // last read is still found. With "Name?Name?" in output, the first call for "Name?" moves
    // consumed to 5 and the second to 10.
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
    // Output is read while waiting because a child blocked on a full terminal buffer would never
    // end.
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
  // The child may have written between the last poll and its end, so what remains is fetched
  // before the master is closed.
  if (open) read_some(s.master, s.output);
  if (s.master >= 0) close(s.master);
  s.master = -1;
  s.pid = -1;
  // After a timeout signal_out stays 0, which tells it from a child ended by a signal, where -1 is
  // returned as well.
  if (!ended) return -1;
  child_end end = end_from_wait_status(status);
  if (signal_out) *signal_out = end.signal;
  return end.exit_code;
}

}  // namespace test_support
