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
    // Recorded by name before it is made, so not even an empty folder is
    // left without a record, then with its identity before anything goes
    // into it.
    the_pin.hold_name = name;
    the_pin.hold_dev = 0;
    the_pin.hold_ino = 0;
    the_pin.uploads.clear();
    std::string ignored;
    if (!write_record(error)) {
      the_pin.hold_name.clear();
      write_record(ignored);
      return false;
    }
    if (mkdirat(the_pin.target_fd, name.c_str(), 0700) != 0) {
      int err = errno;
      the_pin.hold_name.clear();
      write_record(ignored);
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
      the_pin.hold_name.clear();
      write_record(ignored);
      return false;
    }
    // mkdirat honours the umask only to take bits away.
    fchmod(fd, 0700);
    the_pin.hold_dev = st.st_dev;
    the_pin.hold_ino = st.st_ino;
    if (!write_record(error)) {
      close(fd);
      unlinkat(the_pin.target_fd, name.c_str(), AT_REMOVEDIR);
      the_pin.hold_name.clear();
      write_record(ignored);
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

// The target directory of this batch, opened once; a pin or an own name
// in another directory ends the last batch's folder first.
bool open_target(const std::string& folder, short_string<255>& error_text) {
  if (the_pin.target_fd >= 0 && the_pin.target_host == folder) return true;
  if (the_pin.hold_fd >= 0) pin_finish();
  if (the_pin.hold_fd >= 0) {
    set_text(error_text, "the private folder of another directory is still in use");
    return false;
  }
  close_fd(the_pin.target_fd);
  the_pin.target_fd = open_host_file(folder, O_RDONLY | O_DIRECTORY);
  if (the_pin.target_fd < 0) {
    set_text(error_text, "the target directory cannot be opened: " + errno_text(errno));
    return false;
  }
  the_pin.target_host = folder;
  return true;
}

// The private folder, or name in it, through the screener's own handle:
// never by its name in the target directory, which an uploader may have
// renamed away and replaced.
std::string hold_path(const std::string& name) {
  std::string at = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(the_pin.hold_fd);
  return name.empty() ? at : at + "/" + name;
}

void publish_own_names() {
  if (the_pin.own_names.empty() || the_pin.hold_fd < 0) {
    unsetenv(own_folder_variable);
    unsetenv(own_folder_at_variable);
    unsetenv(own_names_variable);
    return;
  }
  std::string at = hold_path("");
  setenv(own_folder_variable, the_pin.target_host.c_str(), 1);
  setenv(own_folder_at_variable, at.c_str(), 1);
  setenv(own_names_variable, the_pin.own_names.c_str(), 1);
}

// Splits a resolved host path into its folder and last name.
void split_host(const std::string& host, std::string& folder, std::string& name) {
  size_t slash = host.find_last_of('/');
  folder = slash == 0 ? std::string("/") : host.substr(0, slash);
  name = host.substr(slash + 1);
}

// Removes the private folder once it is empty, found through its own
// handle: under its name when that is still it, else wherever in the file
// system an uploader renamed it to (its ".." is where it is now). Nothing
// else is ever removed: an empty folder of someone else's under its name
// is left alone.
bool remove_hold_folder() {
  struct stat st;
  if (fstatat(the_pin.target_fd, the_pin.hold_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == the_pin.hold_dev && st.st_ino == the_pin.hold_ino)
    return unlinkat(the_pin.target_fd, the_pin.hold_name.c_str(), AT_REMOVEDIR) == 0;
  int parent = openat(the_pin.hold_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  bool removed = false;
  int copy = dup(parent);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr && copy >= 0) close(copy);
  // A duplicate shares the read position: start from the first entry.
  if (dir != nullptr) rewinddir(dir);
  while (dir != nullptr && !removed) {
    dirent* e = readdir(dir);
    if (e == nullptr) break;
    if (fstatat(parent, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == the_pin.hold_dev &&
        st.st_ino == the_pin.hold_ino)
      removed = unlinkat(parent, e->d_name, AT_REMOVEDIR) == 0;
  }
  if (dir != nullptr) closedir(dir);
  close(parent);
  return removed;
}

// The upload is back or published: the record forgets it with its next
// write (one that names an upload no longer in the folder is harmless).
void forget_upload(const std::string& name) {
  for (size_t i = 0; i < the_pin.uploads.size(); ++i)
    if (the_pin.uploads[i].name == name) {
      the_pin.uploads.erase(the_pin.uploads.begin() + static_cast<long>(i));
      return;
    }
}

// Undoes a take that went wrong: the file goes back under its name.
void undo_take() {
  std::string put_as;
  if (put_back_into_target(the_pin.hold_fd, the_pin.target_fd, the_pin.name, put_as)) forget_upload(the_pin.name);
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
  std::string folder, name;
  split_host(host, folder, name);
  // One of the screener's own names is never an upload.
  std::string own;
  if (own_name_path(folder, name, own)) return pin_not_regular;
  if (!open_target(folder, error_text)) return pin_failed;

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
  // Recorded by name and identity before it leaves the target directory.
  recorded_upload taken;
  taken.name = name;
  taken.dev = static_cast<unsigned long long>(opened.st_dev);
  taken.ino = static_cast<unsigned long long>(opened.st_ino);
  the_pin.uploads.push_back(taken);
  if (!write_record(error)) {
    the_pin.uploads.pop_back();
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
    the_pin.uploads.pop_back();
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
  std::string at = hold_path(name);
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

namespace {

// A re-comment that writes a whole new archive (ARJ's comment sits in its
// first header) puts its own copy, made in the private folder where only
// the screener's programs reach, in place of the upload. The upload's own
// lease has watched it up to here; the copy is the screener's file now and
// is watched in its turn, so the move still publishes nothing anyone else
// could have changed.
void adopt_replacement() {
  if (!the_pin.watching) return;
  if (lease_broken() || fcntl(the_pin.file_fd, F_GETLEASE) != F_RDLCK) the_pin.changed = true;
  struct stat now;
  if (fstatat(the_pin.hold_fd, the_pin.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (now.st_dev == the_pin.dev && now.st_ino == the_pin.ino) return;
  if (the_pin.changed) return;
  int fd = openat(the_pin.hold_fd, the_pin.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened;
  bool ours = fd >= 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
              opened.st_uid == geteuid() && opened.st_dev == now.st_dev && opened.st_ino == now.st_ino;
  if (ours && fd < 3) {
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = high;
  }
  if (!ours || fd < 0 || fcntl(fd, F_SETSIG, lease_signal()) != 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    if (fd >= 0) close(fd);
    the_pin.changed = true;
    return;
  }
  fcntl(the_pin.file_fd, F_SETLEASE, F_UNLCK);
  close_fd(the_pin.file_fd);
  lease_broken();
  the_pin.file_fd = fd;
  the_pin.dev = opened.st_dev;
  the_pin.ino = opened.st_ino;
}

}  // namespace

bool pin_settle_end() {
  if (!the_pin.pinned) return false;
  adopt_replacement();
  std::string error, host = hold_path(the_pin.name);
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
  if (fstatat(the_pin.hold_fd, the_pin.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    forget_upload(the_pin.name);
    return put_back_nothing;
  }
  // Kept: the offered end is written into the upload now, behind its
  // journal. One that cannot be written leaves the upload as it was; one
  // whose old end could not be put back stays beside its journal, for the
  // next run to put it back.
  if (offered) {
    std::string host = hold_path(the_pin.name), error;
    // The offer made the journal without making its name durable; the
    // rewrite flushes only what it writes into it.
    bool written = fsync(the_pin.hold_fd) == 0 && rewrite_end(host, the_pin.offered_at, the_pin.offered_end, error);
    if (!written && end_journal_holds(host)) return put_back_failed;
    end_not_written = !written;
  }
  std::string got;
  // One that cannot go back stays recorded in the folder, which then stays
  // too, for every later run to try again.
  if (!put_back_into_target(the_pin.hold_fd, the_pin.target_fd, the_pin.name, got)) return put_back_failed;
  forget_upload(the_pin.name);
  put_as.assign(got.c_str());
  return got == the_pin.name ? put_back_same : put_back_renamed;
}

bool pin_end_not_written() { return end_not_written; }

void pin_folder_place(short_string<255>& place) {
  place.clear();
  if (the_pin.hold_name.empty()) return;
  std::string host =
      the_pin.target_host == "/" ? "/" + the_pin.hold_name : the_pin.target_host + "/" + the_pin.hold_name;
  std::string dos;
  place.assign(host_to_dos(host, dos) ? dos.c_str() : host.c_str());
}

int pin_own_name(const char* dos_name, short_string<255>& error_text) {
  error_text.clear();
  std::string host;
  int error = resolve_dos_path(dos_name, file_name_bound, path_new_last, host);
  if (error != dos_ok) return error;
  std::string folder, name;
  split_host(host, folder, name);
  // Already one of ours: resolved into the private folder itself.
  std::string own;
  if (the_pin.hold_fd >= 0 && own_name_path(the_pin.target_host, name, own) && host == own) return dos_ok;
  if (name.empty() || name.find('/') != std::string::npos) return dos_path_not_found;
  if (!open_target(folder, error_text)) return dos_path_not_found;
  std::string why;
  if (!ensure_hold_folder(why)) {
    set_text(error_text, why);
    return dos_access_denied;
  }
  the_pin.own_names += name + "/";
  publish_own_names();
  return dos_ok;
}

void pin_disown_name(const char* dos_name) {
  std::string host;
  if (resolve_dos_path(dos_name, file_name_bound, path_new_last, host) != dos_ok) return;
  std::string folder, name;
  split_host(host, folder, name);
  std::string& names = the_pin.own_names;
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find('/', at);
    if (end == std::string::npos) break;
    if (host_name_same_ignoring_case(name.c_str(), names.substr(at, end - at))) {
      names.erase(at, end - at + 1);
      break;
    }
    at = end + 1;
  }
  publish_own_names();
}

void pin_finish() {
  if (the_pin.pinned || the_pin.hold_fd < 0) return;
  the_pin.own_names.clear();
  publish_own_names();
  discard_end_journal(hold_path(""));
  std::string ignored;
  // The record names no upload that is gone before its folder goes, so a
  // record whose folder is missing always means uploads in doubt.
  bool emptied = the_pin.uploads.empty() && write_record(ignored) && remove_hold_folder();
  // A folder that is not empty (an upload that could not go back, a
  // directory of ours that could not be removed) stays recorded for the
  // next run, beside the folders of later batches.
  if (!emptied) {
    recorded_folder f;
    f.target = the_pin.target_host;
    f.hold_name = the_pin.hold_name;
    f.dev = static_cast<unsigned long long>(the_pin.hold_dev);
    f.ino = static_cast<unsigned long long>(the_pin.hold_ino);
    f.uploads = the_pin.uploads;
    the_pin.kept.push_back(f);
  }
  the_pin.hold_name.clear();
  the_pin.uploads.clear();
  write_record(ignored);
  close_fd(the_pin.hold_fd);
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
