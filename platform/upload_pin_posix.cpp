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
#include "platform/end_journal.h"
#include "platform/host_path.h"
#include "platform/upload_pin_internal.h"

using namespace pin_detail;

namespace {

constexpr char quiet_variable[] = "VORKELT_QUIET_SECONDS";

// Copies for the exit path, which may run in a signal handler.
char exit_name[256];
volatile sig_atomic_t exit_armed = 0;
bool end_not_written = false;

int lease_signal() { return SIGRTMIN + 4; }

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
  if (the_pin.file_fd >= 0) fcntl(the_pin.file_fd, F_SETLEASE, F_UNLCK);
  close_fd(the_pin.file_fd);
  the_pin.watching = false;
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

// The DOS device rule on the name's last component.
bool device_named(const char* dos_name) {
  const char* last = dos_name;
  for (const char* p = dos_name; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
  return is_device_name(last, static_cast<int>(std::strlen(last)));
}

// What the entry itself (never followed) says against taking it.
pin_outcome judge_entry(const struct stat& st, int quiet) {
  if (!S_ISREG(st.st_mode)) return pin_not_regular;
  if (st.st_nlink > 1) return pin_linked;
  if (changed_within(st, quiet)) return pin_too_recent;
  return pin_taken;
}

// The private folder of this batch, made on first use.
bool ensure_hold_folder(std::string& error) {
  if (the_pin.hold_fd >= 0) return true;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random_bytes[6];
    if (getrandom(random_bytes, sizeof random_bytes, 0) != static_cast<ssize_t>(sizeof random_bytes)) {
      for (unsigned char& b : random_bytes) b = static_cast<unsigned char>(rand());
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = hold_prefix;
    for (unsigned char b : random_bytes) name += letters[b % 36];
    the_pin.hold_name = name;
    if (!write_state(0, 0, error)) return false;
    if (mkdirat(the_pin.target_fd, name.c_str(), 0700) != 0) {
      int err = errno;
      unlink(the_pin.state_host.c_str());
      if (err == EEXIST) continue;
      error = "a private folder cannot be made in the target directory: " + errno_text(err);
      return false;
    }
    int fd = openat(the_pin.target_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      error = "the private folder cannot be opened: " + errno_text(errno);
      if (fd >= 0) close(fd);
      unlinkat(the_pin.target_fd, name.c_str(), AT_REMOVEDIR);
      return false;
    }
    // mkdirat honours the umask only to take bits away.
    fchmod(fd, 0700);
    if (!write_state(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), error)) {
      close(fd);
      unlinkat(the_pin.target_fd, name.c_str(), AT_REMOVEDIR);
      return false;
    }
    if (fd < 3) {
      int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = high;
    }
    the_pin.hold_fd = fd;
    // No journal is prepared here: a re-comment offers its new end in one
    // it makes unflushed, and only a kept upload's rewrite needs it durable.
    return true;
  }
  error = "no free name is left for a private folder in the target directory";
  return false;
}

// Undoes a take that went wrong: the file goes back under its name.
void undo_take() {
  std::string put_as;
  put_back_into_target(the_pin.hold_fd, the_pin.target_fd, the_pin.name, put_as);
  end_lease();
}

}  // namespace

pin_outcome pin_upload(const char* dos_name, short_string<255>& error_text) {
  error_text.clear();
  if (the_pin.pinned) {
    set_text(error_text, "another upload is pinned");
    return pin_failed;
  }
  if (device_named(dos_name)) return pin_device_name;
  clear_environment();
  std::string host;
  if (resolve_dos_path(dos_name, file_name_bound, path_existing, host) != dos_ok) return pin_gone;
  size_t slash = host.find_last_of('/');
  std::string folder = slash == 0 ? std::string("/") : host.substr(0, slash);
  std::string name = host.substr(slash + 1);

  if (the_pin.target_fd < 0 || the_pin.target_host != folder) {
    if (the_pin.hold_fd >= 0) pin_finish();
    close_fd(the_pin.target_fd);
    the_pin.target_fd = open_host_file(folder, O_RDONLY | O_DIRECTORY);
    if (the_pin.target_fd < 0) {
      set_text(error_text, "the target directory cannot be opened: " + errno_text(errno));
      return pin_failed;
    }
    the_pin.target_host = folder;
  }

  struct stat before;
  if (fstatat(the_pin.target_fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return pin_gone;
  int quiet = quiet_seconds();
  pin_outcome judged = judge_entry(before, quiet);
  if (judged != pin_taken) return judged;

  int fd = openat(the_pin.target_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
  the_pin.name = name;
  the_pin.file_fd = fd;
  the_pin.dev = opened.st_dev;
  the_pin.ino = opened.st_ino;
  the_pin.watching = fd >= 0;
  the_pin.changed = false;
  if (renameat2(the_pin.target_fd, name.c_str(), the_pin.hold_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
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
  if (fstatat(the_pin.hold_fd, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || moved.st_dev != opened.st_dev ||
      moved.st_ino != opened.st_ino || moved.st_nlink > 1 || lease_broken()) {
    undo_take();
    return pin_being_written;
  }
  the_pin.pinned = true;
  std::snprintf(exit_name, sizeof exit_name, "%s", name.c_str());
  the_pin.offered = false;
  the_pin.offered_end.clear();
  exit_armed = 1;
  std::string at = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(the_pin.hold_fd) + "/" + name;
  setenv(pinned_name_variable, (folder == "/" ? "/" + name : folder + "/" + name).c_str(), 1);
  setenv(pinned_at_variable, at.c_str(), 1);
  return pin_taken;
}

pin_outcome pin_judge(const char* dos_name) {
  if (device_named(dos_name)) return pin_device_name;
  std::string host;
  if (resolve_dos_path(dos_name, file_name_bound, path_existing, host) != dos_ok) return pin_gone;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return pin_gone;
  return judge_entry(st, quiet_seconds());
}

bool pin_changed() {
  if (!the_pin.pinned) return false;
  if (the_pin.watching) {
    if (lease_broken() || fcntl(the_pin.file_fd, F_GETLEASE) != F_RDLCK) the_pin.changed = true;
    struct stat now;
    if (fstatat(the_pin.hold_fd, the_pin.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != the_pin.dev ||
        now.st_ino != the_pin.ino)
      the_pin.changed = true;
  }
  return the_pin.changed;
}

void pin_end_watch() {
  if (!the_pin.pinned) return;
  if (the_pin.watching) pin_changed();
  end_lease();
}

bool pin_settle_end() {
  if (!the_pin.pinned) return false;
  std::string error, host = the_pin.target_host + "/" + the_pin.hold_name + "/" + the_pin.name;
  // The new end offered, the upload untouched: the move publishes a copy
  // that ends with it, and an upload that goes back gets it written then.
  // The end was found sound on this very file: one of another size is not
  // the file it was made for.
  uint64_t at = 0, size = 0;
  std::string end;
  if (take_offered_end(host, at, size, end)) {
    struct stat st;
    if (fstatat(the_pin.hold_fd, the_pin.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<uint64_t>(st.st_size) != size)
      return true;
    the_pin.offered = true;
    the_pin.offered_at = at;
    the_pin.offered_end = end;
    return false;
  }
  settle_outcome outcome = settle_end_journal(host, error);
  // A half-written end that cannot be undone must never be published.
  if (outcome == settle_failed) the_pin.changed = true;
  return outcome == settle_restored;
}

put_back_outcome pin_put_back(short_string<12>& put_as) {
  put_as.clear();
  if (!the_pin.pinned) return put_back_nothing;
  clear_environment();
  end_lease();
  the_pin.pinned = false;
  exit_armed = 0;
  bool offered = the_pin.offered;
  the_pin.offered = false;
  end_not_written = false;
  struct stat st;
  if (fstatat(the_pin.hold_fd, the_pin.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return put_back_nothing;
  // Kept: the offered end is written into the upload now, behind its
  // journal. One that cannot be written leaves the upload as it was; one
  // whose old end could not be put back stays beside its journal, for the
  // next run to put it back.
  if (offered) {
    std::string host = the_pin.target_host + "/" + the_pin.hold_name + "/" + the_pin.name, error;
    // The offer made the journal without making its name durable; the
    // rewrite flushes only what it writes into it.
    bool written = fsync(the_pin.hold_fd) == 0 && rewrite_end(host, the_pin.offered_at, the_pin.offered_end, error);
    if (!written && end_journal_holds(host)) return put_back_failed;
    end_not_written = !written;
  }
  std::string got;
  if (!put_back_into_target(the_pin.hold_fd, the_pin.target_fd, the_pin.name, got)) return put_back_failed;
  put_as.assign(got.c_str());
  return got == the_pin.name ? put_back_same : put_back_renamed;
}

bool pin_end_not_written() { return end_not_written; }

void pin_finish() {
  if (the_pin.pinned || the_pin.hold_fd < 0) return;
  close_fd(the_pin.hold_fd);
  discard_end_journal(the_pin.target_host + "/" + the_pin.hold_name);
  // A folder that is not empty keeps its record for the next run.
  if (unlinkat(the_pin.target_fd, the_pin.hold_name.c_str(), AT_REMOVEDIR) == 0) unlink(the_pin.state_host.c_str());
  the_pin.hold_name.clear();
}

void pin_put_back_at_exit() {
  if (!exit_armed) return;
  exit_armed = 0;
  // An offered end goes with the stop: the upload was never changed.
  renameat2(the_pin.hold_fd, exit_name, the_pin.target_fd, exit_name, RENAME_NOREPLACE);
}

namespace pin_detail {

const std::string* offered_end_of(int fd, uint64_t& at) {
  if (!the_pin.pinned || !the_pin.offered) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != the_pin.dev || st.st_ino != the_pin.ino) return nullptr;
  at = the_pin.offered_at;
  return &the_pin.offered_end;
}

}  // namespace pin_detail
