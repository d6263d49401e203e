// What the host child runner's files share: the child's handles, the
// start, and the small helpers of the wait. The layer's own; callers use
// host_child.h.
#ifndef VORKELT_PLATFORM_HOST_CHILD_INTERNAL_H
#define VORKELT_PLATFORM_HOST_CHILD_INTERNAL_H

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host_child.h"

namespace host_child_detail {

double monotonic_seconds();
void close_fd(int& fd);
// Reads what is there into target, keeping at most limit bytes and
// counting every byte read into total; false at end of file or on an error.
bool drain_once(int fd, std::string& target, size_t limit, uint64_t& total);

// The bytes of the regular files under folder (links not followed) and the
// largest of them; what cannot be opened or listed counts nothing.
void folder_bytes(const std::string& folder, uint64_t& total, uint64_t& largest);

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

// Starts the child: its handles made, forked, its start confirmed. False,
// with result.error, when it did not start; h then holds nothing of it.
bool launch(const host_child_job& job, child_handles& h, pid_t& pid, host_child_result& result);

// A child that stops reading ends the feed, not this process: SIGPIPE is
// held while it runs and a pending one taken back at the end.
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

}  // namespace host_child_detail

#endif
