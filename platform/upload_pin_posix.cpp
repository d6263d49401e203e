#include "platform/upload_pin.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/host_path.h"

namespace {

constexpr char quiet_variable[] = "VORKELT_QUIET_SECONDS";
constexpr char state_magic[] = "vorkelt pinned uploads 1";
constexpr char hold_prefix[] = ".vorkelt-";

struct pin_state {
  std::string state_host;  // the state file
  // The private folder of the current batch, inside target_host.
  std::string target_host;
  int target_fd = -1;
  std::string hold_name;
  int hold_fd = -1;
  // The pinned upload.
  bool pinned = false;
  std::string name;
  int file_fd = -1;  // read-only, holding the lease while watching
  dev_t dev = 0;
  ino_t ino = 0;
  bool watching = false;
  bool changed = false;
};

pin_state state;

// Copies for the exit path, which may run in a signal handler.
char exit_name[256];
volatile sig_atomic_t exit_armed = 0;

int lease_signal() { return SIGRTMIN + 4; }

std::string errno_text(int err) { return std::strerror(err); }

// True when dir_fd holds an entry named name, compared without case as DOS
// does.
bool name_taken(int dir_fd, const std::string& name) {
  struct stat st;
  if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  int copy = dup(dir_fd);
  if (copy < 0) return true;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return true;
  }
  bool taken = false;
  while (dirent* e = readdir(dir)) {
    if (host_name_same_ignoring_case(e->d_name, name)) {
      taken = true;
      break;
    }
  }
  closedir(dir);
  return taken;
}

// "FOO~1.ZIP", "FOO~2.ZIP"...: the n-th free-name candidate for name.
std::string numbered_name(const std::string& name, int n) {
  std::string base = name, ext;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string suffix = "~" + std::to_string(n);
  if (base.size() + suffix.size() > 8) base.resize(8 > suffix.size() ? 8 - suffix.size() : 0);
  return base + suffix + ext;
}

// Moves name from the private folder into the target directory, never
// replacing anything; put_as receives the name it got.
bool put_back_into_target(int hold_fd, int target_fd, const std::string& name, std::string& put_as) {
  // Its own name, unless exactly that is taken: a case twin that waits
  // beside it was there before, and each stays reachable by its own name.
  if (renameat2(hold_fd, name.c_str(), target_fd, name.c_str(), RENAME_NOREPLACE) == 0) {
    put_as = name;
    return true;
  }
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = numbered_name(name, n);
    if (!is_valid_83_name(candidate.c_str(), static_cast<int>(candidate.size()))) break;
    if (name_taken(target_fd, candidate)) continue;
    if (renameat2(hold_fd, name.c_str(), target_fd, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      put_as = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void sync_folder_of(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  std::string folder = slash == 0 ? std::string("/") : host_path.substr(0, slash);
  int fd = open_host_file(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The record of the private folder, on the disk before any upload enters
// it: first with the name alone (dev and ino 0) before the folder is made,
// so that not even an empty folder is left without a record, then with its
// identity.
bool write_state(unsigned long long dev, unsigned long long ino, std::string& error) {
  std::string text = std::string(state_magic) + "\n" + state.target_host + "\n" + state.hold_name + "\n" +
                     std::to_string(dev) + " " + std::to_string(ino) + "\n";
  int fd = open_host_file(state.state_host, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "the state file cannot be written: " + errno_text(errno);
    return false;
  }
  bool ok = write_host_text(fd, text) && fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (!ok) {
    error = "the state file cannot be written: " + errno_text(saved);
    unlink(state.state_host.c_str());
    return false;
  }
  sync_folder_of(state.state_host);
  return true;
}

bool read_state(std::string& target, std::string& hold_name, unsigned long long& dev, unsigned long long& ino) {
  int fd = open_host_file(state.state_host, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  std::string text(buffer, static_cast<size_t>(n));
  std::string lines[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    lines[i] = text.substr(at, end - at);
    at = end + 1;
  }
  if (lines[0] != state_magic) return false;
  target = lines[1];
  hold_name = lines[2];
  return std::sscanf(lines[3].c_str(), "%llu %llu", &dev, &ino) == 2;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void clear_environment() {
  unsetenv(pinned_name_variable);
  unsetenv(pinned_at_variable);
}

// True when the lease signal is pending; consumes it.
bool lease_broken() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, lease_signal());
  timespec zero = {0, 0};
  bool broken = false;
  while (sigtimedwait(&set, nullptr, &zero) > 0) broken = true;
  return broken;
}

void end_lease() {
  if (state.file_fd >= 0) fcntl(state.file_fd, F_SETLEASE, F_UNLCK);
  close_fd(state.file_fd);
  state.watching = false;
  lease_broken();  // a break that came too late to matter
}

int quiet_seconds() {
  const char* text = getenv(quiet_variable);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0) return 0;
  return value > 86400 ? 86400 : static_cast<int>(value);
}

bool changed_within(const struct stat& st, int seconds) {
  if (seconds <= 0) return false;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t latest = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
  return now.tv_sec - latest < seconds;
}

// The private folder of this batch, made on first use.
bool ensure_hold_folder(std::string& error) {
  if (state.hold_fd >= 0) return true;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random_bytes[6];
    if (getrandom(random_bytes, sizeof random_bytes, 0) != static_cast<ssize_t>(sizeof random_bytes)) {
      for (unsigned char& b : random_bytes) b = static_cast<unsigned char>(rand());
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = hold_prefix;
    for (unsigned char b : random_bytes) name += letters[b % 36];
    state.hold_name = name;
    if (!write_state(0, 0, error)) return false;
    if (mkdirat(state.target_fd, name.c_str(), 0700) != 0) {
      int err = errno;
      unlink(state.state_host.c_str());
      if (err == EEXIST) continue;
      error = "a private folder cannot be made in the target directory: " + errno_text(err);
      return false;
    }
    int fd = openat(state.target_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      error = "the private folder cannot be opened: " + errno_text(errno);
      if (fd >= 0) close(fd);
      unlinkat(state.target_fd, name.c_str(), AT_REMOVEDIR);
      return false;
    }
    // mkdirat honours the umask only to take bits away.
    fchmod(fd, 0700);
    if (!write_state(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                     error)) {
      close(fd);
      unlinkat(state.target_fd, name.c_str(), AT_REMOVEDIR);
      return false;
    }
    if (fd < 3) {
      int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = high;
    }
    state.hold_fd = fd;
    return true;
  }
  error = "no free name is left for a private folder in the target directory";
  return false;
}

// Undoes a take that went wrong: the file goes back under its name.
void undo_take() {
  std::string put_as;
  put_back_into_target(state.hold_fd, state.target_fd, state.name, put_as);
  end_lease();
}

void set_text(short_string<255>& target, const std::string& text) { target.assign(text.c_str()); }

}  // namespace

int pin_setup(const char* dos_state_path) {
  std::string host;
  int error = resolve_dos_path(dos_state_path, file_name_bound, path_new_last, host);
  if (error != dos_ok) return error;
  state.state_host = host;
  return dos_ok;
}

int pin_recover_one(short_string<12>& name, short_string<12>& put_as, short_string<255>& error_text) {
  name.clear();
  put_as.clear();
  error_text.clear();
  if (state.state_host.empty()) return 0;
  std::string target, hold_name;
  unsigned long long dev = 0, ino = 0;
  struct stat st;
  if (lstat(state.state_host.c_str(), &st) != 0) return 0;
  if (!read_state(target, hold_name, dev, ino)) {
    set_text(error_text, "its record is damaged");
    unlink(state.state_host.c_str());
    return -1;
  }
  int target_fd = open_host_file(target, O_RDONLY | O_DIRECTORY);
  int hold_fd = target_fd < 0 ? -1
                              : openat(target_fd, hold_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (hold_fd < 0) {
    // Nothing left there: the folder went with a finished batch.
    close_fd(target_fd);
    unlink(state.state_host.c_str());
    return 0;
  }
  // A record without identity comes from a run stopped while it made the
  // folder: nothing was put in it yet, so only an empty folder is removed.
  bool made_only = dev == 0 && ino == 0;
  if (fstat(hold_fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700 ||
      (!made_only && (static_cast<unsigned long long>(st.st_dev) != dev ||
                      static_cast<unsigned long long>(st.st_ino) != ino))) {
    set_text(error_text, "the folder " + hold_name + " in the target directory is not the screener's own");
    close_fd(hold_fd);
    close_fd(target_fd);
    unlink(state.state_host.c_str());
    return -1;
  }
  int result = 0;
  if (made_only) {
    close_fd(hold_fd);
    unlinkat(target_fd, hold_name.c_str(), AT_REMOVEDIR);
    close_fd(target_fd);
    unlink(state.state_host.c_str());
    return 0;
  }
  int copy = dup(hold_fd);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    set_text(error_text, "the folder " + hold_name + " cannot be read: " + errno_text(errno));
    result = -1;
  } else {
    while (dirent* e = readdir(dir)) {
      std::string entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      if (fstatat(hold_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // Hidden names are the re-comments' half-made copies; only uploads,
      // which are 8.3 names, go back.
      if (entry[0] == '.' || !S_ISREG(st.st_mode)) {
        unlinkat(hold_fd, entry.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
        continue;
      }
      std::string got;
      if (put_back_into_target(hold_fd, target_fd, entry, got)) {
        name.assign(entry.c_str());
        put_as.assign(got.c_str());
        result = 1;
      } else {
        set_text(error_text, entry + " cannot be put back: " + errno_text(errno));
        result = -1;
      }
      break;
    }
    closedir(dir);
  }
  if (result == 0) {
    unlinkat(target_fd, hold_name.c_str(), AT_REMOVEDIR);
    unlink(state.state_host.c_str());
  }
  close_fd(hold_fd);
  close_fd(target_fd);
  return result;
}

pin_outcome pin_upload(const char* dos_name, short_string<255>& error_text) {
  error_text.clear();
  if (state.pinned) {
    set_text(error_text, "another upload is pinned");
    return pin_failed;
  }
  clear_environment();
  std::string host;
  if (resolve_dos_path(dos_name, file_name_bound, path_existing, host) != dos_ok) return pin_gone;
  size_t slash = host.find_last_of('/');
  std::string folder = slash == 0 ? std::string("/") : host.substr(0, slash);
  std::string name = host.substr(slash + 1);

  if (state.target_fd < 0 || state.target_host != folder) {
    if (state.hold_fd >= 0) pin_finish();
    close_fd(state.target_fd);
    state.target_fd = open_host_file(folder, O_RDONLY | O_DIRECTORY);
    if (state.target_fd < 0) {
      set_text(error_text, "the target directory cannot be opened: " + errno_text(errno));
      return pin_failed;
    }
    state.target_host = folder;
  }

  struct stat before;
  if (fstatat(state.target_fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return pin_gone;
  if (!S_ISREG(before.st_mode)) return pin_not_regular;
  if (before.st_nlink > 1) return pin_linked;
  int quiet = quiet_seconds();
  if (changed_within(before, quiet)) return pin_too_recent;

  int fd = openat(state.target_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? pin_not_regular : pin_gone;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino) {
    close(fd);
    return pin_being_written;
  }
  if (fd < 3) {
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = high;
  }

  // The lease: refused while anyone has the file open for writing, and
  // broken, with our signal, by anyone who opens it so later.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, lease_signal());
  sigprocmask(SIG_BLOCK, &set, nullptr);
  lease_broken();
  bool leased = fcntl(fd, F_SETSIG, lease_signal()) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (!leased) {
    int err = errno;
    close(fd);
    if (err == EAGAIN) return pin_being_written;
    // Not the owner, or a file system without leases: only the quiet
    // period can stand in for the lease.
    if (quiet <= 0) return pin_no_lease;
    fd = -1;
  }

  std::string error;
  if (!ensure_hold_folder(error)) {
    if (fd >= 0) close(fd);
    set_text(error_text, error);
    return pin_failed;
  }
  state.name = name;
  state.file_fd = fd;
  state.dev = opened.st_dev;
  state.ino = opened.st_ino;
  state.watching = fd >= 0;
  state.changed = false;
  if (renameat2(state.target_fd, name.c_str(), state.hold_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    end_lease();
    if (err == ENOENT) return pin_gone;
    set_text(error_text, "it cannot be moved into the private folder: " + errno_text(err));
    return pin_failed;
  }
  // Between the look and the rename another file may have been put under
  // the name, or a writer may have come: either way this is not the upload
  // that was looked at, so it goes back for a later run.
  struct stat moved;
  if (fstatat(state.hold_fd, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || moved.st_dev != opened.st_dev ||
      moved.st_ino != opened.st_ino || moved.st_nlink > 1 || lease_broken()) {
    undo_take();
    return pin_being_written;
  }
  state.pinned = true;
  std::snprintf(exit_name, sizeof exit_name, "%s", name.c_str());
  exit_armed = 1;
  std::string at = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(state.hold_fd) + "/" + name;
  setenv(pinned_name_variable, (folder == "/" ? "/" + name : folder + "/" + name).c_str(), 1);
  setenv(pinned_at_variable, at.c_str(), 1);
  return pin_taken;
}

bool pin_changed() {
  if (!state.pinned) return false;
  if (state.watching) {
    if (lease_broken() || fcntl(state.file_fd, F_GETLEASE) != F_RDLCK) state.changed = true;
    struct stat now;
    if (fstatat(state.hold_fd, state.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != state.dev ||
        now.st_ino != state.ino)
      state.changed = true;
  }
  return state.changed;
}

void pin_end_watch() {
  if (!state.pinned) return;
  if (state.watching) pin_changed();
  end_lease();
}

put_back_outcome pin_put_back(short_string<12>& put_as) {
  put_as.clear();
  if (!state.pinned) return put_back_nothing;
  clear_environment();
  end_lease();
  state.pinned = false;
  exit_armed = 0;
  struct stat st;
  if (fstatat(state.hold_fd, state.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return put_back_nothing;
  std::string got;
  if (!put_back_into_target(state.hold_fd, state.target_fd, state.name, got)) return put_back_failed;
  put_as.assign(got.c_str());
  return got == state.name ? put_back_same : put_back_renamed;
}

void pin_finish() {
  if (state.pinned || state.hold_fd < 0) return;
  close_fd(state.hold_fd);
  // A folder that is not empty keeps its record for the next run.
  if (unlinkat(state.target_fd, state.hold_name.c_str(), AT_REMOVEDIR) == 0) unlink(state.state_host.c_str());
  state.hold_name.clear();
}

void pin_put_back_at_exit() {
  if (!exit_armed) return;
  exit_armed = 0;
  renameat2(state.hold_fd, exit_name, state.target_fd, exit_name, RENAME_NOREPLACE);
}
