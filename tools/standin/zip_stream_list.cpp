#include "tools/standin/zip_stream_list.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/standin/standin_common.h"
#include "tools/standin/upload_text.h"

namespace {

const char stream_reader[] = "bsdtar";
const char stream_reader_package[] = "libarchive-tools";

// The writer at the other end of the pipe: the archive's bytes, until the
// reader stops reading (SIGPIPE ends it then) or the file ends.
[[noreturn]] void feed_pipe(int archive_fd, int pipe_fd) {
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(archive_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(pipe_fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) _exit(1);
      done += w;
    }
  }
}

std::string normalised(const std::string& name) {
  std::string out = name;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool printable_ascii(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

std::string unescape_stream_name(const std::string& listed) {
  std::string out;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i] == '\\' && i + 1 < listed.size() && listed[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (listed[i] == '\\' && i + 3 < listed.size() && listed[i + 1] >= '0' && listed[i + 1] <= '3' &&
        listed[i + 2] >= '0' && listed[i + 2] <= '7' && listed[i + 3] >= '0' && listed[i + 3] <= '7') {
      out += static_cast<char>(((listed[i + 1] - '0') << 6) | ((listed[i + 2] - '0') << 3) | (listed[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += listed[i];
  }
  return out;
}

bool list_zip_as_stream(const std::string& host_path, const std::string& shown_name,
                        std::vector<std::string>& listed, std::string& reason) {
  listed.clear();
  reason = shown_name + " cannot be read as a stream";
  int archive_fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  int pipe_fds[2] = {-1, -1};
  if (archive_fd < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    reason += std::string(": ") + std::strerror(errno);
    if (archive_fd >= 0) close(archive_fd);
    return false;
  }
  pid_t writer = fork();
  if (writer == 0) {
    close(pipe_fds[0]);
    feed_pipe(archive_fd, pipe_fds[1]);
  }
  int fork_error = errno;
  close(pipe_fds[1]);
  close(archive_fd);
  if (writer < 0) {
    close(pipe_fds[0]);
    reason += std::string(": ") + std::strerror(fork_error);
    return false;
  }
  // The reader opens the pipe anew by its descriptor, before its exec
  // closes the one it inherited: a pipe, so libarchive cannot seek.
  child_spec job;
  job.argv = {stream_reader, "-tf", "-"};
  job.stdin_path = "/proc/self/fd/" + std::to_string(pipe_fds[0]);
  job.stderr_mode = output_capture;
  child_result r = run_child(job);
  close(pipe_fds[0]);
  kill(writer, SIGKILL);
  while (waitpid(writer, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!r.started) {
    if (r.error.find(job.stdin_path) == std::string::npos)
      reason = shown_name + " cannot be read as a stream without " + stream_reader + " (Debian package " +
               stream_reader_package + ")";
    return false;
  }
  if (!child_passed(r)) {
    report_output(r.err);
    if (r.exited)
      reason = shown_name + " cannot be read as a stream from its local headers (" + stream_reader + " exit code " +
               std::to_string(r.exit_code) + ")";
    return false;
  }
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    listed.push_back(unescape_stream_name(r.out.substr(start, end - start)));
    start = end + 1;
  }
  return true;
}

bool stream_listing_agrees(const formats::zip_directory& dir, const std::vector<std::string>& listed,
                           const std::string& shown_name, std::string& reason) {
  const std::string lead = shown_name + ", read as a stream from its local headers,";
  if (listed.size() != dir.members.size()) {
    reason = lead + " holds " + std::to_string(listed.size()) + " members; its central directory lists " +
             std::to_string(dir.members.size());
    return false;
  }
  std::vector<const formats::zip_member*> order;
  for (const formats::zip_member& m : dir.members) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(),
                   [](const formats::zip_member* a, const formats::zip_member* b) { return a->local_offset < b->local_offset; });
  for (size_t i = 0; i < order.size(); ++i) {
    std::vector<std::string> names = order[i]->all_names();
    bool comparable = true;
    for (const std::string& name : names) comparable = comparable && printable_ascii(name);
    if (!comparable) continue;
    std::string seen = normalised(listed[i]);
    bool found = false;
    for (const std::string& name : names) found = found || normalised(name) == seen;
    if (!found) {
      reason = lead + " holds " + escape_upload_text(listed[i]) + " where its central directory lists " +
               escape_upload_text(order[i]->name);
      return false;
    }
  }
  return true;
}
