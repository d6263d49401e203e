#include "tools/standin/standin_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/dos_name.h"
#include "platform/host_path.h"

extern char** environ;

namespace {

// Variables the archivers read as extra options or temporary places; an
// upload's screening must not depend on what the operator's shell holds.
const char* const cleaned_variables[] = {"UNZIP", "UNZIPOPT", "ZIP", "ZIPOPT", "ARJ_SW", "ARCTEMP", "TMPDIR"};

// Bounds what is kept of each captured stream, at 1 MiB.
constexpr size_t capture_limit = 1048576;

// Goes on after a short write or an interrupted one and gives up silently on any other error. It
// serves the report and reason lines, whose callers have no other channel to complain on.
void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

std::string errno_text(int err) { return std::strerror(err); }

double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool is_cleaned_variable(const char* entry) {
  for (const char* name : cleaned_variables) {
    size_t n = std::strlen(name);
    // The "=" has to follow directly, so that ZIP matches "ZIP=-9" but not "ZIPOPT=-9", which has
    // an entry of its own in the list.
    if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
  }
  return false;
}

void append_capped(std::string& target, const char* data, size_t n) {
  // Bytes over the limit are dropped here but have still been read, so the pipe keeps emptying and
  // a talkative tool does not block on a full one.
  if (target.size() >= capture_limit) return;
  size_t room = capture_limit - target.size();
  target.append(data, std::min(room, n));
}

// Reads what is there; false at end of file or error.
bool drain_once(int fd, std::string& target) {
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      append_capped(target, buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing to read just now is not the end of the stream: true keeps the pipe open, while false
    // makes the caller close it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

std::string program_label(const child_spec& job) {
  return job.argv.empty() ? std::string("(no program)") : path_base_name(job.argv[0]);
}

// --- sanitiser helpers

bool remove_tree_at(int dirfd, const char* name, std::string& error, const std::string& shown);

bool remove_entry_at(int dirfd, const char* name, const struct stat& st, std::string& error,
                     const std::string& shown) {
  // st comes from a stat that does not follow links, so a link to a directory is unlinked here as
  // a plain entry and its target is not entered.
  if (S_ISDIR(st.st_mode)) return remove_tree_at(dirfd, name, error, shown);
  if (unlinkat(dirfd, name, 0) != 0) {
    error = shown + ": cannot be removed: " + errno_text(errno);
    return false;
  }
  return true;
}

// Lists the names of the directory opened as opened_fd (the result of an
// open, so -1 when that failed), "." and ".." left out. The returned stream
// owns the descriptor, which fd receives; nullptr with error when the
// directory cannot be opened or read.
DIR* list_directory(int opened_fd, const std::string& shown, int& fd, std::vector<std::string>& names,
                    std::string& error) {
  fd = opened_fd;
  if (fd < 0) {
    error = shown + ": cannot be opened: " + errno_text(errno);
    return nullptr;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // The message is put together before close, which may change errno.
    error = shown + ": cannot be read: " + errno_text(errno);
    close(fd);
    return nullptr;
  }
  // All names are gathered before the callers remove or rename anything, because changing a
  // directory while readdir walks it can make entries appear twice or not at all.
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.push_back(entry->d_name);
  }
  return dir;
}

bool remove_tree_at(int dirfd, const char* name, std::string& error, const std::string& shown) {
  // Gives the owner full rights first: a directory unpacked without them could not be listed or
  // emptied. The result is not looked at, since the open or the removals below report what still
  // fails.
  fchmodat(dirfd, name, 0700, 0);
  int fd = -1;
  std::vector<std::string> names;
  DIR* dir = list_directory(openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), shown, fd,
                            names, error);
  if (dir == nullptr) return false;
  bool ok = true;
  for (const std::string& child : names) {
    struct stat st;
    // An entry that cannot be examined is passed over; if it is still there, removing the
    // directory itself fails below and reports it.
    if (fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A failure does not end the loop, so as much as possible is removed and error holds the last
    // failure.
    if (!remove_entry_at(fd, child.c_str(), st, error, shown + "/" + child)) ok = false;
  }
  closedir(dir);
  if (!ok) return false;
  if (unlinkat(dirfd, name, AT_REMOVEDIR) != 0) {
    error = shown + ": cannot be removed: " + errno_text(errno);
    return false;
  }
  return true;
}

bool valid_83(const std::string& name) {
  return is_valid_83_name(name.c_str(), static_cast<int>(name.size()));
}

// The legal upper-case characters of text, for a derived 8.3 name.
std::string legal_part(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Dots are dropped because compose puts in the single one that a name may have.
    if (c == '.' || c == '/' || c == '\\' || c == ':' || c >= 0x80) continue;
    if (!is_legal_name_char(c)) continue;
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  return out;
}

}  // namespace

// A free 8.3 name for a host name the DOS side cannot see.
std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower) {
  // For a single name: the search for a number starts at ~1.
  int number = 1;
  return derive_83_name(host_name, taken_lower, number);
}

std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower, int& number) {
  std::string last = host_name;
  // Only a backslash is cut at, since it may stand inside a host name; what lies before the last
  // one is left out of the short name.
  size_t slash = last.find_last_of('\\');
  if (slash != std::string::npos) last = last.substr(slash + 1);
  std::string base_text = last, ext_text;
  size_t dot = last.find_last_of('.');
  // A dot in first place does not start an extension: ".profile" has the base "PROFILE" and no
  // extension.
  if (dot != std::string::npos && dot > 0) {
    base_text = last.substr(0, dot);
    ext_text = last.substr(dot + 1);
  }
  std::string base = legal_part(base_text);
  std::string ext = legal_part(ext_text).substr(0, 3);
  if (base.empty()) base = "FILE";
  auto compose = [&](const std::string& b) { return ext.empty() ? b : b + "." + ext; };
  // The plain cut is tried before any number: "documentation.html" becomes DOCUMENT.HTM if that is
  // free, and number then stays as it was.
  std::string first = compose(base.substr(0, 8));
  if (valid_83(first) && taken_lower.count(to_lower_ascii(first)) == 0) return first;
  // The bound keeps n to 7 digits, which with the "~" fill the 8 places of a base name; a larger
  // number would make 8 - suffix.size() wrap around.
  for (int n = number < 1 ? 1 : number; n < 10000000; ++n) {
    // Built in place: GCC 12 at -O3 misreads "~" + to_string(n) (-Wrestrict).
    std::string suffix = std::to_string(n);
    suffix.insert(suffix.begin(), '~');
    // The base gives way to the suffix: DOCUMENT becomes DOCUME~1, and from 10 on DOCUM~10.
    std::string candidate = compose(base.substr(0, 8 - suffix.size()) + suffix);
    if (valid_83(candidate) && taken_lower.count(to_lower_ascii(candidate)) == 0) {
      // The next call can go on from here, so naming many files alike does not try all the used
      // numbers again.
      number = n + 1;
      return candidate;
    }
  }
  // An empty name tells the caller that no number was free.
  return std::string();
}

bool remove_host_tree(const std::string& host_path, std::string& error) {
  // AT_FDCWD lets a relative path count from the current directory; an absolute one is taken as it
  // is.
  return remove_tree_at(AT_FDCWD, host_path.c_str(), error, host_path);
}

// ------------------------------------------------------------ report lines

void report_line(const std::string& text) {
  // A test report is a DOS text file, its lines ended by CR LF; on the
  // console (a terminal or a pipe) a line ends as the screener's own do,
  // with LF, which a terminal shows as CR LF itself.
  static const bool to_file = [] { struct stat st; return fstat(1, &st) == 0 && S_ISREG(st.st_mode); }();
  std::string line = text + (to_file ? "\r\n" : "\n");
  write_all(1, line.data(), line.size());
}

void report_reason(const std::string& text) {
  const char* path = std::getenv("VORKELT_REASON_FILE");
  // Without the setting there is nobody to tell, and the reason is dropped without a word.
  if (path == nullptr || *path == '\0') return;
  // Lines are added at the end of what is there. O_NONBLOCK makes a FIFO without a reader fail at
  // once where a plain open would wait for one.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line;
  // A line feed in the text becomes \x0A, so one call adds exactly one line to the file.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      line += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      line += hex;
    }
  }
  line += "\n";
  write_all(fd, line.data(), line.size());
  close(fd);
}

std::vector<std::string> output_lines(const std::string& captured) {
  std::vector<std::string> lines;
  std::string line;
  // Set by a lone CR: the line is thrown away only when more text arrives, as on a terminal.
  // "10%", CR, "20%", CR, "done" gives "done", while a line that merely ends in a CR is kept.
  bool overwrite_pending = false;
  auto finish = [&]() {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // Lines that are empty once trailing blanks are cut are left out of the result.
    if (!line.empty()) lines.push_back(line);
    line.clear();
    overwrite_pending = false;
  };
  for (size_t i = 0; i < captured.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(captured[i]);
    if (c == '\n') {
      finish();
    } else if (c == '\r') {
      // CR LF is one line end; the LF is skipped so that it is not handled a second time.
      if (i + 1 < captured.size() && captured[i + 1] == '\n') {
        finish();
        ++i;
      } else {
        overwrite_pending = true;
      }
    } else if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else {
      if (overwrite_pending) {
        line.clear();
        overwrite_pending = false;
      }
      // Tools print member names as stored: no byte of one may reach the
      // log or the terminal as a control code.
      if ((c < 32 && c != '\t') || c >= 127) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        line += hex;
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
  }
  finish();
  return lines;
}

std::vector<std::string> lf_lines(const std::string& output) {
  // Unlike output_lines, this keeps blank lines, trailing blanks and control codes. "a", CR LF,
  // LF, "b" gives "a", "" and "b"; an LF at the very end adds no empty line.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t lf = output.find('\n', start);
    if (lf == std::string::npos) lf = output.size();
    std::string line = output.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

void report_output(const std::string& captured) {
  for (const std::string& line : output_lines(captured)) report_line(line);
}

// ---------------------------------------------------------------- settings

bool read_number_setting(const char* name, uint64_t fallback, uint64_t low, uint64_t high,
                         uint64_t& value, std::string& error) {
  const char* text = std::getenv(name);
  // Set before anything else, so that value holds the fallback both when the variable is unset or
  // empty and when its text is refused.
  value = fallback;
  if (text == nullptr || *text == '\0') return true;
  uint64_t number = 0;
  bool ok = true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      ok = false;
      break;
    }
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Asks whether number * 10 + digit would pass UINT64_MAX without computing it, since the
    // product would wrap around and could land inside the range.
    if (number > (UINT64_MAX - digit) / 10) {
      ok = false;
      break;
    }
    number = number * 10 + digit;
  }
  if (!ok || number < low || number > high) {
    error = std::string(name) + "=" + text + " is not a whole number from " + std::to_string(low) +
            " to " + std::to_string(high);
    return false;
  }
  value = number;
  return true;
}

// The size, ratio and member defaults are the ones limits came with. Reading stops at the first
// bad setting, with the fields before it already changed, so limits counts only after true.
bool read_limits(standin_limits& limits, std::string& error) {
  uint64_t v = 0;
  if (!read_number_setting("VORKELT_TOOL_TIMEOUT", 300, 1, 86400, v, error)) return false;
  limits.tool_timeout_seconds = static_cast<int>(v);
  if (!read_number_setting("VORKELT_MAX_TOTAL_SIZE", limits.max_total_size, 1, UINT64_MAX / 2, v, error))
    return false;
  limits.max_total_size = v;
  if (!read_number_setting("VORKELT_MAX_RATIO", limits.max_ratio, 1, 1000000000ull, v, error)) return false;
  limits.max_ratio = v;
  if (!read_number_setting("VORKELT_MAX_MEMBERS", limits.max_members, 1, 100000000ull, v, error))
    return false;
  limits.max_members = v;
  return true;
}

bool check_limits(const archive_facts& facts, const standin_limits& limits,
                  const std::string& shown_name, std::string& reason) {
  if (facts.members > limits.max_members) {
    reason = shown_name + " declares " + std::to_string(facts.members) +
             " members, more than VORKELT_MAX_MEMBERS=" + std::to_string(limits.max_members);
    return false;
  }
  if (facts.total_original > limits.max_total_size) {
    reason = shown_name + " declares " + std::to_string(facts.total_original) +
             " bytes of members, more than VORKELT_MAX_TOTAL_SIZE=" + std::to_string(limits.max_total_size);
    return false;
  }
  // Small totals are spared the ratio test, as a short file of repeated text can shrink a great
  // deal with no harm done.
  if (facts.total_original > ratio_floor_bytes) {
    // At least 1, so that an archive size of 0 does not divide by zero.
    uint64_t size = std::max<uint64_t>(facts.archive_size, 1);
    // The division comes first because it proves that the product below it cannot overflow; the
    // product then makes the limit exact. With a ratio of 100 and a size of 10, both 1000 and 1001
    // pass the division, but only 1001 is over 10 * 100.
    if (facts.total_original / size >= limits.max_ratio &&
        facts.total_original > limits.max_ratio * size) {
      reason = shown_name + " declares " + std::to_string(facts.total_original) + " bytes of members in " +
               std::to_string(facts.archive_size) + " bytes, a ratio over VORKELT_MAX_RATIO=" +
               std::to_string(limits.max_ratio);
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------ child runner

child_result run_child(const child_spec& job) {
  // Starts the tool, learns through the status pipe whether exec worked, gathers its output under
  // a deadline, then kills its group and reaps it. started false means that the program did not
  // run, timed_out that it was stopped; otherwise exited with exit_code, or signal, tells how it
  // ended. Output captured before a stop stays in the result.
  child_result result;
  std::string label = program_label(job);
  if (job.argv.empty()) {
    result.error = "no program given";
    report_line(result.error);
    return result;
  }
  int timeout = job.timeout_seconds;
  // A job without a limit of its own takes the setting. A bad setting keeps the tool from running
  // at all; the default is not put in its place.
  if (timeout <= 0) {
    uint64_t v = 0;
    if (!read_number_setting("VORKELT_TOOL_TIMEOUT", 300, 1, 86400, v, result.error)) {
      report_line(label + " was not run: " + result.error);
      return result;
    }
    timeout = static_cast<int>(v);
  }

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> args;
  // The pointers lead into the strings of job, which must stay unchanged until exec; exec itself
  // does not write through them despite its signature.
  for (const std::string& a : job.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!is_cleaned_variable(*e)) env.push_back(*e);
  env.push_back(nullptr);
  // With no input given the tool reads an immediate end of file, so a question it asks cannot
  // leave it waiting at the terminal.
  std::string stdin_path = job.stdin_path.empty() ? "/dev/null" : job.stdin_path;

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, status_pipe[2] = {-1, -1};
  // Sets the descriptor to -1, which makes a second call harmless and which the loop below reads
  // as "this stream is finished".
  auto close_fd = [](int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  };
  // The close-on-exec flag on the status pipe carries the news: a successful exec closes it, and
  // the parent reads an end of file. The copies that dup2 puts on 1 and 2 do not inherit the flag
  // and stay open for the tool.
  if (pipe2(status_pipe, O_CLOEXEC) != 0 ||
      (job.stdout_mode == output_capture && pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (job.stderr_mode == output_capture && pipe2(err_pipe, O_CLOEXEC) != 0)) {
    result.error = "cannot make a pipe: " + errno_text(errno);
    close_fd(status_pipe[0]), close_fd(status_pipe[1]), close_fd(out_pipe[0]), close_fd(out_pipe[1]);
    close_fd(err_pipe[0]), close_fd(err_pipe[1]);
    report_line(label + " could not be run: " + result.error);
    return result;
  }

  pid_t pid = fork();
  if (pid < 0) {
    result.error = "cannot start a process: " + errno_text(errno);
    close_fd(status_pipe[0]), close_fd(status_pipe[1]), close_fd(out_pipe[0]), close_fd(out_pipe[1]);
    close_fd(err_pipe[0]), close_fd(err_pipe[1]);
    report_line(label + " could not be run: " + result.error);
    return result;
  }
  if (pid == 0) {
    int stage = 0;  // 1 cwd, 2 stdin, 3 exec
    auto fail = [&](int err) {
      int report[2] = {stage, err};
      ssize_t ignored = ::write(status_pipe[1], report, sizeof report);
      (void)ignored;
      // Leaves without running exit handlers or flushing stdio buffers, which are copies of the
      // parent's and would otherwise be written twice.
      _exit(127);
    };
    // Makes the child the leader of a new group whose number is its own pid, which is what lets
    // kill(-pid) below reach the tool and the processes it starts. It also parts the tool from the
    // terminal.
    setsid();
    // A blocked signal stays blocked across exec, and an ignored one stays ignored, so both are
    // put back before the tool starts.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD}) signal(s, SIG_DFL);
    if (!job.cwd.empty()) {
      stage = 1;
      if (chdir(job.cwd.c_str()) != 0) fail(errno);
    }
    stage = 2;
    int in = open(stdin_path.c_str(), O_RDONLY);
    if (in < 0) fail(errno);
    dup2(in, 0);
    if (in != 0) close(in);
    int null_out = -1;
    if (job.stdout_mode == output_discard || job.stderr_mode == output_discard)
      null_out = open("/dev/null", O_WRONLY);
    if (job.stdout_mode == output_capture) dup2(out_pipe[1], 1);
    else if (job.stdout_mode == output_discard) dup2(null_out, 1);
    // Stderr is set up after stdout because merging copies whatever 1 is by now: the pipe,
    // /dev/null or the inherited output.
    if (job.stderr_mode == output_capture) dup2(err_pipe[1], 2);
    else if (job.stderr_mode == output_discard) dup2(null_out, 2);
    else if (job.stderr_mode == output_merge) dup2(1, 2);
    stage = 3;
    execvpe(args[0], args.data(), env.data());
    fail(errno);
  }

  // The parent's own copies of the write ends have to go, or the reads below would not see an end
  // of file while it still holds them.
  close_fd(status_pipe[1]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  int report[2] = {0, 0};
  ssize_t got;
  // Blocks until the child has either reached exec or sent its report, so that a failed start is
  // told apart from a tool that ran and exited with 127.
  do {
    got = ::read(status_pipe[0], report, sizeof report);
  } while (got < 0 && errno == EINTR);
  close_fd(status_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof report)) {
    int status = 0;
    // The child is on its way out after its report; it is reaped here because this path returns
    // before the waitpid at the end.
    waitpid(pid, &status, 0);
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    const char* what = report[0] == 1 ? " (working directory " : report[0] == 2 ? " (input " : "";
    std::string where = report[0] == 1 ? job.cwd + ")" : report[0] == 2 ? stdin_path + ")" : "";
    result.error = errno_text(report[1]) + what + where;
    report_line(label + " could not be run: " + result.error);
    return result;
  }
  result.started = true;

  // Nonblocking, so that a read with nothing behind it returns to the loop and the deadline is
  // still looked at.
  for (int* fd : {&out_pipe[0], &err_pipe[0]})
    if (*fd >= 0) fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
  // Readable once the child has ended, so the wait below wakes at its end
  // instead of at the next check; -1 on kernels without it, which only
  // makes the end noticed later.
  int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  // Counted on the monotonic clock, so setting the system time neither shortens nor stretches the
  // limit.
  double deadline = monotonic_seconds() + timeout;
  bool ended = false;
  for (;;) {
    pollfd fds[3];
    int count = 0;
    if (out_pipe[0] >= 0) fds[count++] = {out_pipe[0], POLLIN, 0};
    if (err_pipe[0] >= 0) fds[count++] = {err_pipe[0], POLLIN, 0};
    if (exit_fd >= 0 && !ended) fds[count++] = {exit_fd, POLLIN, 0};
    double left = deadline - monotonic_seconds();
    if (left <= 0) break;
    // A wait lasts 51 ms at most, so the end of the child is noticed even without exit_fd. The
    // added 1 keeps the last fraction of a millisecond from becoming a wait of 0 and a busy loop.
    int wait_ms = static_cast<int>(std::min(left * 1000.0, 50.0)) + 1;
    if (count > 0) {
      int n = poll(fds, count, wait_ms);
      if (n > 0) {
        for (int i = 0; i < count; ++i) {
          // exit_fd only wakes the poll; the end itself is established by waitid below. A hang-up
          // on a pipe counts as an event too, and the read that follows then finds the end of
          // file.
          if (fds[i].revents == 0 || fds[i].fd == exit_fd) continue;
          bool is_out = fds[i].fd == out_pipe[0];
          if (!drain_once(fds[i].fd, is_out ? result.out : result.err)) close_fd(is_out ? out_pipe[0] : err_pipe[0]);
        }
      }
    } else if (!ended) {
      // With no descriptor left to poll, the loop sleeps between its checks.
      struct timespec pause = {0, static_cast<long>(wait_ms) * 1000000L};
      nanosleep(&pause, nullptr);
    }
    if (!ended) {
      siginfo_t info;
      // waitid also returns 0 when WNOHANG finds nobody ended, so si_pid has to start at 0 to tell
      // the two apart. WNOWAIT leaves the child unreaped, which keeps its pid from being given to
      // another process before the kill below.
      std::memset(&info, 0, sizeof info);
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        // The group leader is a zombie now, so its id still names the
        // group: whatever it left behind goes with it.
        kill(-pid, SIGKILL);
        ended = true;
        // What is left in the pipes is drained; a descendant that left the
        // group could hold them open, so this is bounded too.
        deadline = std::min(deadline, monotonic_seconds() + 2.0);
      }
    }
    // Both conditions are needed: output can still be in the pipes when the child has ended, and a
    // child can run on after closing its output.
    if (ended && out_pipe[0] < 0 && err_pipe[0] < 0) break;
  }
  // Only a child that had not ended is timed out. Running into the shortened deadline while
  // draining leaves the result an ordinary one.
  if (!ended) {
    kill(-pid, SIGKILL);
    result.timed_out = true;
  }
  close_fd(exit_fd);
  close_fd(out_pipe[0]);
  close_fd(err_pipe[0]);
  int status = 0;
  // Reaps the child that waitid left in place, or the one just killed.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.timed_out) {
    result.error = "did not end within " + std::to_string(timeout) + " seconds and was stopped";
    report_line(label + " " + result.error);
    return result;
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Ended by a signal: exited is not set, so the exit code says nothing here.
    result.signal = WTERMSIG(status);
    result.error = std::string("ended by signal ") + std::to_string(result.signal);
  }
  return result;
}

// ------------------------------------------------------- work-dir sanitiser

bool sanitise_work_dir(const std::string& host_dir, int& regular_files, std::string& error) {
  // Two passes: the first removes what is not a plain file and resets the modes and attributes of
  // the rest, the second gives names the DOS side cannot use a short one. regular_files counts
  // what is left under a valid name. A failure on one entry does not stop the others; error then
  // holds the last one.
  regular_files = 0;
  int fd = -1;
  std::vector<std::string> names;
  DIR* dir = list_directory(open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), host_dir, fd,
                            names, error);
  if (dir == nullptr) return false;
  bool ok = true;
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    struct stat st;
    std::string shown = host_dir + "/" + name;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has gone since the listing needs no cleaning.
      if (errno == ENOENT) continue;
      error = shown + ": cannot be examined: " + errno_text(errno);
      ok = false;
      continue;
    }
    // A file with a second hard link could be the inode of a file outside:
    // changing its mode would change that file too.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
      if (!remove_entry_at(fd, name.c_str(), st, error, shown)) ok = false;
      continue;
    }
    // The mask takes in the set-user, set-group and sticky bits, so these are cleared as well as
    // odd permissions.
    if ((st.st_mode & 07777) != 0644 && fchmodat(fd, name.c_str(), 0644, 0) != 0) {
      error = shown + ": cannot be made an ordinary file: " + errno_text(errno);
      ok = false;
      continue;
    }
    // A file without the attribute, or a file system that has none, is already in the state
    // wanted.
    if (lremovexattr(shown.c_str(), "user.DOSATTRIB") != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
      error = shown + ": its DOS attributes cannot be cleared: " + errno_text(errno);
      ok = false;
      continue;
    }
    kept.push_back(name);
  }
  // All kept names go in before the first rename, so a derived name cannot collide with a file
  // whose turn comes later. They are lower-cased because derive_83_name looks them up that way.
  std::set<std::string> taken;
  for (const std::string& name : kept) taken.insert(to_lower_ascii(name));
  for (const std::string& name : kept) {
    if (valid_83(name)) {
      ++regular_files;
      continue;
    }
    std::string fresh = derive_83_name(name, taken);
    // RENAME_NOREPLACE makes the rename fail if the new name has come into use meanwhile, where a
    // plain rename would overwrite that file.
    if (fresh.empty() || renameat2(fd, name.c_str(), fd, fresh.c_str(), RENAME_NOREPLACE) != 0) {
      // Unnameable for the DOS side: it must not stay where the cleaner
      // cannot reach it.
      if (unlinkat(fd, name.c_str(), 0) != 0) {
        error = host_dir + "/" + name + ": cannot be renamed or removed: " + errno_text(errno);
        ok = false;
      }
      // A file that got no usable name is not counted, and its removal alone is no error.
      continue;
    }
    taken.insert(to_lower_ascii(fresh));
    ++regular_files;
  }
  closedir(dir);
  return ok;
}

int count_regular_files(const std::string& host_dir) {
  DIR* dir = opendir(host_dir.c_str());
  // -1 keeps a folder that cannot be opened apart from an empty one, which gives 0.
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    std::string path = host_dir + "/" + entry->d_name;
    // lstat judges a link as a link, so links are not counted; "." and ".." drop out as
    // directories.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++count;
  }
  closedir(dir);
  return count;
}

int judge_extraction(const child_result& r, const std::string& work_host, const std::string& role_prefix,
                     const std::string& shown_name, const std::string& tool_name) {
  int files = 0;
  std::string error;
  // Runs before any verdict, so the directory is tidied after a failed or stopped tool too.
  bool clean = sanitise_work_dir(work_host, files, error);
  if (!clean) report_line(role_prefix + error);
  if (!r.started || r.timed_out || !clean) return standin_failed;
  // One file left is enough for standin_ok, whatever the tool's exit code. With none, a tool that
  // passed means that nothing matched, and one that did not is reported with its code.
  if (files > 0) return standin_ok;
  if (child_passed(r)) return standin_nothing_matched;
  report_line(role_prefix + shown_name + " could not be extracted (" + tool_name + " exit code " +
              std::to_string(r.exit_code) + ")");
  return standin_failed;
}

// ------------------------------------------------------------ content check

archive_kind sniff_archive_kind(const unsigned char* head, size_t length) {
  // Each test checks the length before it looks at a byte, so short or empty input ends as
  // kind_unknown. For a zip, the second pair of bytes is 3, 4 for a local header or 5, 6 for the
  // end record, with which an empty zip begins.
  if (length >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6)))
    return kind_zip;
  if (length >= 2 && head[0] == 0x60 && head[1] == 0xEA) return kind_arj;
  // "-lh5-", "-lz5-", and PMarc's "-pm2-".
  if (length >= 7 && head[2] == '-' && (head[3] == 'l' || (head[3] == 'p' && head[4] == 'm')) && head[6] == '-')
    return kind_lzh;
  // Comes after the LZH test because that one leaves the first two bytes open: 0x1A, 0x05 followed
  // by "-lh5-" is LZH, but would pass here as ARC.
  if (length >= 2 && head[0] == 0x1A && head[1] <= 20) return kind_arc;
  return kind_unknown;
}

bool sniff_archive_file(const std::string& host_path, archive_kind& kind, std::string& error) {
  kind = kind_unknown;
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path_base_name(host_path) + " cannot be read: " + errno_text(errno);
    return false;
  }
  unsigned char head[16];
  size_t have = 0;
  // A single read may return fewer bytes than asked for, so it is repeated until the 16 bytes are
  // there or no more come. A shorter file is judged by what it has.
  while (have < sizeof head) {
    ssize_t n = ::read(fd, head + have, sizeof head - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  kind = sniff_archive_kind(head, have);
  return true;
}

const char* archive_kind_name(archive_kind kind) {
  switch (kind) {
    case kind_zip: return "zip";
    case kind_lzh: return "LZH";
    case kind_arc: return "ARC";
    case kind_arj: return "ARJ";
    default: return "unknown";
  }
}

bool check_content_kind(const std::string& host_path, archive_kind expected,
                        const std::string& shown_name, std::string& reason) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) {
    reason = shown_name + " cannot be read: " + errno_text(errno);
    return false;
  }
  // Has to come before the file is opened below, as opening a FIFO there would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    reason = shown_name + " is not an ordinary file";
    return false;
  }
  if (st.st_size == 0) {
    reason = shown_name + " is empty";
    return false;
  }
  archive_kind kind;
  if (!sniff_archive_file(host_path, kind, reason)) return false;
  if (kind == expected) return true;
  reason = shown_name + " is not " + (expected == kind_zip ? "a " : "an ") + archive_kind_name(expected) +
           " archive";
  // A recognised but wrong kind is named as well, for example "FOO.ZIP is not a zip archive (its
  // content is an ARJ archive)".
  if (kind != kind_unknown)
    reason += std::string(" (its content is ") + (kind == kind_zip ? "a " : "an ") + archive_kind_name(kind) +
              " archive)";
  return false;
}

// ------------------------------------------------------------ DOS <-> host

bool dos_to_host(const std::string& dos_path, bool must_exist, std::string& host_path, std::string& error) {
  int rc = resolve_dos_path(dos_path.c_str(), 0, must_exist ? path_existing : path_new_last, host_path);
  if (rc == 0) return true;
  // Codes 2 and 3 are the DOS errors for a missing file and a missing path; the others appear as a
  // number.
  error = dos_path + ": " + (rc == 2 ? "file not found" : rc == 3 ? "path not found" : "error " + std::to_string(rc));
  return false;
}

bool dos_dir_to_host(const std::string& dos_dir, std::string& host_dir, std::string& error) {
  std::string text = dos_dir;
  // Trailing separators are cut except for the one of a drive's root: "C:\WORK\" becomes
  // "C:\WORK", while "C:\" stays.
  while (text.size() > 1 && (text.back() == '\\' || text.back() == '/') &&
         !(text.size() == 3 && text[1] == ':'))
    text.pop_back();
  // A bare "C:" would mean the drive's current directory in DOS terms; with the backslash it means
  // the root.
  if (text.size() == 2 && text[1] == ':') text += "\\";
  int rc = resolve_dos_path(text.c_str(), 0, path_existing, host_dir);
  struct stat st;
  if (rc != 0 || stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dos_dir + ": directory not found";
    return false;
  }
  return true;
}

std::string path_base_name(const std::string& path) {
  // The colon counts as a separator too, so "C:FOO.ZIP" gives "FOO.ZIP". A path that ends in a
  // separator gives an empty name.
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string path_folder(const std::string& path) {
  size_t cut = path.find_last_of('/');
  // A name without a slash lies in the current directory, and a file directly under the root has
  // "/" as its folder, not an empty text.
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// -------------------------------------------------------------- DOS masks

bool check_mask(const std::string& dos_mask, std::string& error) {
  if (dos_mask.empty()) {
    error = "an empty mask";
    return false;
  }
  // The mask goes on to a command line, where a leading "-" would be read as an option.
  if (dos_mask[0] == '-') {
    error = "the mask " + dos_mask + " begins with \"-\"";
    return false;
  }
  return true;
}

std::string mask_for_unzip(const std::string& dos_mask) {
  // In DOS "*.*" means every file, also one without a dot; taken literally, the pattern would
  // demand the dot.
  if (dos_mask == "*.*") return "*";
  std::string out;
  for (char c : dos_mask) {
    // "[" would open a character set in the pattern, so it is written as a set that holds only
    // itself: "A[1].TXT" becomes "A[[]1].TXT".
    if (c == '[') out += "[[]";
    else out.push_back(c);
  }
  return out;
}

std::string mask_bracket_form(const std::string& dos_mask) {
  if (dos_mask == "*.*") return "*";
  std::string out;
  for (char c : dos_mask) {
    // Each letter becomes a set of both its cases, which makes the pattern ignore case by itself:
    // "A1.T" turns into "[aA]1.[tT]".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      char lower = static_cast<char>(c | 0x20);
      char upper = static_cast<char>(lower - 32);
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else if (c == '[') {
      out += "[[]";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string mask_lower(const std::string& dos_mask) {
  if (dos_mask == "*.*") return "*";
  return to_lower_ascii(dos_mask);
}

// ------------------------------------------------------ files and comments

bool read_whole_file(const std::string& host_path, std::vector<unsigned char>& bytes, std::string& error) {
  // Emptied first, so nothing of an earlier read remains. After a failure bytes may hold the part
  // read so far, and counts only after true.
  bytes.clear();
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path_base_name(host_path) + " cannot be read: " + errno_text(errno);
    return false;
  }
  unsigned char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path_base_name(host_path) + " cannot be read: " + errno_text(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

namespace {
bool write_fd_all(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // Unlike write_all, this tells the caller about a failure. A write of 0 bytes counts as one
    // too, or the loop would not end.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

bool write_whole_file(const std::string& host_path, const std::vector<unsigned char>& bytes, std::string& error) {
  const std::string refused = path_base_name(host_path) + " is held by a link, a FIFO or another's file: not written";
  // Tried as a new file first: O_EXCL refuses any existing name, a dangling link included, and
  // sets errno to EEXIST for the second attempt.
  int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Only a leftover of our own is written over; O_NONBLOCK so that a FIFO
    // under the name is not waited on.
    fd = open(host_path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ELOOP is a link met by O_NOFOLLOW, and ENXIO a FIFO that has no reader.
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) {
      error = refused;
      return false;
    }
    struct stat st;
    // Asked of the open descriptor, so what is examined is what gets written. A FIFO that has a
    // reader does open and is caught here, as is a file with a second hard link, whose other name
    // would change too.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid())) {
      close(fd);
      error = refused;
      return false;
    }
    // Emptied only after the checks; O_TRUNC in the open would have wiped a file that is then
    // refused.
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
      int err = errno;
      close(fd);
      error = path_base_name(host_path) + " cannot be written: " + errno_text(err);
      return false;
    }
  }
  if (fd < 0) {
    error = path_base_name(host_path) + " cannot be written: " + errno_text(errno);
    return false;
  }
  bool ok = write_fd_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) error = path_base_name(host_path) + " cannot be written: " + errno_text(err);
  return ok;
}

bool make_sibling_copy(const std::string& host_path, std::string& copy_path, std::string& error,
                       const std::string& suffix) {
  // Goes through memory: the whole archive is read before the copy is created, so a read error
  // leaves no file behind.
  std::vector<unsigned char> bytes;
  if (!read_whole_file(host_path, bytes, error)) return false;
  return make_sibling_file(host_path, bytes, copy_path, error, suffix);
}

bool make_sibling_file(const std::string& host_path, const std::vector<unsigned char>& bytes,
                       std::string& copy_path, std::string& error, const std::string& suffix) {
  // The new file is put in the target's own folder because rename works only within one file
  // system.
  std::string folder = path_folder(host_path);
  std::string pattern = (folder == "/" ? std::string() : folder) + "/.vorkelt-XXXXXX" + suffix;
  // mkostemps writes the chosen name over the X letters, so it needs a buffer it may change, ended
  // by a NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemps creates with O_EXCL and mode 0600: a name planted in the
  // folder is never followed, and the copy stays ours until it is in place.
  int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    error = "no copy of " + path_base_name(host_path) + " can be made in its folder: " + errno_text(errno);
    return false;
  }
  bool ok = write_fd_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // Kept before close and unlink, which may set errno anew.
  int err = errno;
  close(fd);
  if (!ok) {
    // A half-written copy is removed, and copy_path is set only on success, so the caller has
    // nothing to clean up after false.
    unlink(name.data());
    error = "no copy of " + path_base_name(host_path) + " can be made: " + errno_text(err);
    return false;
  }
  copy_path = name.data();
  return true;
}

bool replace_with(const std::string& copy_path, const std::string& target_path, std::string& error) {
  struct stat original;
  mode_t mode = 0644;
  // Only the permission bits are carried over. A target that is missing or is a link leaves 0644,
  // and the rename below then takes the place of the link itself, not of what it points to.
  if (lstat(target_path.c_str(), &original) == 0 && S_ISREG(original.st_mode)) mode = original.st_mode & 0777;
  // Held open across the rename, so the mode goes to the copy itself and
  // never through whatever may stand under a name by then.
  int fd = open(copy_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path_base_name(target_path) + " cannot be replaced: " + errno_text(errno);
    return false;
  }
  // The rename swaps the files in one step: a reader finds the old archive or the new one
  // complete. If it fails, the target is unchanged and the copy is still there for the caller to
  // remove.
  if (rename(copy_path.c_str(), target_path.c_str()) != 0) {
    error = path_base_name(target_path) + " cannot be replaced: " + errno_text(errno);
    close(fd);
    return false;
  }
  fchmod(fd, mode);  // a copy left 0600 is still a complete archive
  close(fd);
  int dirfd = open(path_folder(target_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    // Writes the folder's new entry to disk, so that the rename outlasts a crash. A failure here
    // is not reported, since the replacement is already in place.
    fsync(dirfd);
    close(dirfd);
  }
  return true;
}

bool read_all_stdin(std::vector<unsigned char>& bytes, size_t max_bytes, std::string& error) {
  bytes.clear();
  unsigned char buffer[8192];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "standard input cannot be read: " + errno_text(errno);
      return false;
    }
    if (n == 0) return true;
    // Tested before the insert, so bytes does not grow past max_bytes, and input of just that size
    // still passes.
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
      error = "standard input holds more than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

bool read_response_line(char prefix, std::string& dos_path, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!read_all_stdin(bytes, 65536, error)) return false;
  std::string line;
  for (unsigned char c : bytes) {
    // Only the first line counts, ended by CR, LF or the DOS end-of-file mark 0x1A. With the
    // prefix "!", the line "  !C:\NOTE.TXT " gives "C:\NOTE.TXT" once the blanks on both sides are
    // cut.
    if (c == '\r' || c == '\n' || c == 0x1A) break;
    line.push_back(static_cast<char>(c));
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  line = line.substr(start);
  if (line.empty()) {
    error = "standard input holds no response line";
    return false;
  }
  // The prefix alone names no file and is refused like a wrong one, so dos_path is not empty on
  // success.
  if (line[0] != prefix || line.size() == 1) {
    error = std::string("the response line \"") + line + "\" is not \"" + prefix + "\" and a file name";
    return false;
  }
  dos_path = line.substr(1);
  return true;
}

std::string to_lower_ascii(const std::string& text) {
  // Changes A to Z only, whatever the locale; bytes above 0x7F pass unchanged, so the length and
  // the other characters stay as they were.
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string to_upper_ascii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool equals_ignore_case(const std::string& a, const std::string& b) { return to_lower_ascii(a) == to_lower_ascii(b); }

bool member_name_leaves_folder(const std::string& name) {
  // An empty name, one that begins at a root and one with a drive letter are refused before the
  // parts are looked at.
  if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':')) return true;
  size_t start = 0;
  for (;;) {
    size_t end = name.find_first_of("/\\", start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Whole parts are compared, with both slashes as separators: "A..B.EXE" passes, while
    // "..\EVIL.EXE" does not. "SUB/../X" is refused as well, although it would end up inside the
    // folder.
    if (part == "..") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}
