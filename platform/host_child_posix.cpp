#include "platform/host_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

namespace host_child_detail {

namespace {

void add_folder_bytes(int dir_fd, int depth, uint64_t& total, uint64_t& largest) {
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      uint64_t size = static_cast<uint64_t>(st.st_size);
      total += size;
      largest = std::max(largest, size);
    } else if (S_ISDIR(st.st_mode) && depth < 64) {
      int child = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) add_folder_bytes(child, depth + 1, total, largest);
    }
  }
  closedir(dir);
}

}  // namespace

void folder_bytes(const std::string& folder, uint64_t& total, uint64_t& largest) {
  total = largest = 0;
  int fd = open_host_file(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) add_folder_bytes(fd, 0, total, largest);
}

}  // namespace host_child_detail

using namespace host_child_detail;

namespace {

// True when what the child wrote under the watched folder breaks a bound.
bool wrote_past_bounds(const host_child_job& job) {
  if (job.watch_folder.empty()) return false;
  uint64_t total = 0, largest = 0;
  folder_bytes(job.watch_folder, total, largest);
  return (job.watch_limit > 0 && total > job.watch_limit) ||
         (job.file_size_limit > 0 && largest >= job.file_size_limit);
}

}  // namespace

host_child_result run_host_child(const host_child_job& job) {
  host_child_result result;
  child_handles h;
  pid_t pid = -1;
  // A child that stops reading ends the feed, not this process: SIGPIPE is
  // held while it runs and a pending one taken back at the end.
  sigpipe_hold hold(job.feed_stdin);
  if (!launch(job, h, pid, result)) return result;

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
  const bool watching = !job.watch_folder.empty() && job.watch_limit > 0;
  bool ended = false;
  bool stopped = false;  // killed at a bound, not at the time limit
  for (;;) {
    pollfd fds[4];
    int count = 0;
    if (h.out[0] >= 0) fds[count++] = {h.out[0], POLLIN, 0};
    if (h.err[0] >= 0) fds[count++] = {h.err[0], POLLIN, 0};
    if (h.in[1] >= 0) fds[count++] = {h.in[1], POLLOUT, 0};
    if (exit_fd >= 0 && !ended) fds[count++] = {exit_fd, POLLIN, 0};
    double left = deadline - monotonic_seconds();
    if (left <= 0) break;
    int wait_ms = static_cast<int>(std::min(left * 1000.0, watching ? 10.0 : 50.0)) + 1;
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
        uint64_t ignored = 0;
        if (!drain_once(fds[i].fd, is_out ? result.out : result.err, job.capture_limit,
                        is_out ? result.out_bytes : ignored))
          close_fd(is_out ? h.out[0] : h.err[0]);
      }
    } else if (count == 0) {
      timespec pause = {0, static_cast<long>(wait_ms) * 1000000L};
      nanosleep(&pause, nullptr);
    }
    if (!ended && !stopped) {
      bool over_output = job.output_limit > 0 && result.out_bytes > job.output_limit;
      if (over_output || (watching && wrote_past_bounds(job))) {
        kill(-pid, SIGKILL);
        stopped = true;
        if (over_output)
          result.output_too_long = true;
        else
          result.wrote_too_much = true;
      }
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
  // A write cut short at the limit ends the tool as a full disk would, by
  // an exit code of its own; what is left under the folder says which.
  if ((job.file_size_limit > 0 && !result.exited && result.signal == SIGXFSZ) || wrote_past_bounds(job))
    result.wrote_too_much = true;
  return result;
}

bool host_child_passed(const host_child_result& result) {
  return result.started && result.exited && !result.timed_out && !result.wrote_too_much && !result.output_too_long &&
         result.exit_code == 0;
}

std::string describe_host_child_end(const host_child_result& result, int timeout_seconds) {
  if (!result.started) return "could not be run: " + result.error;
  if (result.timed_out) return "did not end within " + std::to_string(timeout_seconds) + " seconds and was stopped";
  if (result.wrote_too_much) return "wrote more than it may and was stopped";
  if (result.output_too_long) return "printed more than it may and was stopped";
  if (result.exited) return "exit " + std::to_string(result.exit_code);
  return "ended by signal " + std::to_string(result.signal);
}
