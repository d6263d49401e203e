// Host children in the background: a feeder process for a fed input,
// captured output in memory files, and the wait at the finish.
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

#include "platform/host_child_internal.h"

using namespace host_child_detail;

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
