// The upload pin's private folder and its record: the state file that lets
// the next run put back what a stopped one left aside, and the way back
// into the target directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/end_journal.h"
#include "platform/host_path.h"
#include "platform/shown_text.h"
#include "platform/upload_pin.h"
#include "platform/upload_pin_internal.h"

namespace pin_detail {

pin_state the_pin;

std::string errno_text(int err) { return std::strerror(err); }

namespace {

bool clear_folder_at(int fd, const std::vector<std::string>& keep, int depth) {
  int copy = dup(fd);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return false;
  }
  // A duplicate shares the read position: start from the first entry.
  rewinddir(dir);
  bool ok = true;
  while (ok) {
    errno = 0;
    dirent* e = readdir(dir);
    if (e == nullptr) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool kept = false;
    for (const std::string& k : keep) kept = kept || k == name;
    if (kept) continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int child = depth < 64 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      ok = child >= 0 && clear_folder_at(child, std::vector<std::string>(), depth + 1);
      if (child >= 0) close(child);
      if (ok) ok = unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0;
    } else {
      ok = unlinkat(fd, name.c_str(), 0) == 0;
    }
  }
  int saved = errno;
  closedir(dir);
  errno = saved;
  return ok;
}

}  // namespace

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
  // A duplicate shares the read position, which the last look left at the
  // end: without this, every look after the first would find nothing.
  rewinddir(dir);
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

std::string numbered_name(const std::string& name, int n) {
  std::string base = name, ext;
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string suffix = std::to_string(n);
  suffix.insert(suffix.begin(), '~');
  if (base.size() + suffix.size() > 8) base.resize(8 > suffix.size() ? 8 - suffix.size() : 0);
  return base + suffix + ext;
}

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

namespace {

std::string record_text() {
  std::string text = std::string(state_magic) + "\n";
  auto add = [&text](const std::string& target, const std::string& hold_name, unsigned long long dev,
                     unsigned long long ino, const std::vector<recorded_upload>& uploads) {
    text += "folder " + std::to_string(dev) + " " + std::to_string(ino) + " " + hold_name + " " + target + "\n";
    for (const recorded_upload& u : uploads)
      text += "upload " + std::to_string(u.dev) + " " + std::to_string(u.ino) + " " + u.name + "\n";
  };
  for (const recorded_folder& f : the_pin.kept) add(f.target, f.hold_name, f.dev, f.ino, f.uploads);
  if (!the_pin.hold_name.empty())
    add(the_pin.target_host, the_pin.hold_name, static_cast<unsigned long long>(the_pin.hold_dev),
        static_cast<unsigned long long>(the_pin.hold_ino), the_pin.uploads);
  return text;
}

// "folder DEV INO NAME TARGET" and "upload DEV INO NAME": the names are
// the screener's own (a private folder's, an 8.3 upload's), without
// blanks; the target, last, may hold any.
bool parse_record(const std::string& text, std::vector<recorded_folder>& folders) {
  folders.clear();
  size_t at = text.find('\n');
  if (at == std::string::npos) return false;
  std::string first = text.substr(0, at);
  ++at;
  if (first == old_state_magic) {
    // An older run's record: the target, the folder's name, its identity.
    std::string lines[3];
    for (std::string& line : lines) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) return false;
      line = text.substr(at, end - at);
      at = end + 1;
    }
    recorded_folder f;
    f.target = lines[0];
    f.hold_name = lines[1];
    f.old_style = true;
    if (std::sscanf(lines[2].c_str(), "%llu %llu", &f.dev, &f.ino) != 2) return false;
    folders.push_back(f);
    return true;
  }
  if (first != state_magic) return false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    unsigned long long dev = 0, ino = 0;
    char name[256];
    int used = 0;
    if (line.rfind("folder ", 0) == 0) {
      if (std::sscanf(line.c_str() + 7, "%llu %llu %255s %n", &dev, &ino, name, &used) != 3 || used <= 0) return false;
      recorded_folder f;
      f.dev = dev;
      f.ino = ino;
      f.hold_name = name;
      f.target = line.substr(7 + static_cast<size_t>(used));
      if (f.hold_name.rfind(hold_prefix, 0) != 0 || f.target.empty() || f.target[0] != '/') return false;
      folders.push_back(f);
    } else if (line.rfind("upload ", 0) == 0) {
      if (folders.empty() || std::sscanf(line.c_str() + 7, "%llu %llu %255s", &dev, &ino, name) != 3) return false;
      recorded_upload u;
      u.dev = dev;
      u.ino = ino;
      u.name = name;
      if (u.name.find('/') != std::string::npos || u.name[0] == '.') return false;
      folders.back().uploads.push_back(u);
    } else {
      return false;
    }
  }
  return true;
}

bool read_record(std::vector<recorded_folder>& folders, bool& present) {
  present = false;
  int fd = open_host_file(the_pin.state_host, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  present = true;
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > (1u << 20)) break;
  }
  close(fd);
  return parse_record(text, folders);
}

}  // namespace

bool write_record(std::string& error) {
  if (the_pin.state_host.empty()) return true;
  bool empty = the_pin.kept.empty() && the_pin.hold_name.empty();
  std::string text = empty ? std::string() : record_text();
  if (text == the_pin.written_record) return true;
  if (empty) {
    if (unlink(the_pin.state_host.c_str()) != 0 && errno != ENOENT) {
      error = "the state file cannot be removed: " + errno_text(errno);
      return false;
    }
    sync_folder_of(the_pin.state_host);
    the_pin.written_record.clear();
    return true;
  }
  std::string temporary = the_pin.state_host + ".new";
  unlink(temporary.c_str());
  int fd = open_host_file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "the state file cannot be written: " + errno_text(errno);
    return false;
  }
  bool ok = write_host_text(fd, text) && fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (ok && rename(temporary.c_str(), the_pin.state_host.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    error = "the state file cannot be written: " + errno_text(saved);
    return false;
  }
  sync_folder_of(the_pin.state_host);
  the_pin.written_record = text;
  return true;
}

bool clear_folder(int fd, const std::vector<std::string>& keep) { return clear_folder_at(fd, keep, 0); }

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void set_text(short_string<255>& target, const std::string& text) { target.assign(text.c_str()); }

void settle_end_journals(const std::string& folder_host, int folder_fd) {
  int copy = dup(folder_fd);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return;
  }
  // A duplicate shares the read position: start from the first entry, and
  // leave the position at the start for the next reader.
  rewinddir(dir);
  while (dirent* e = readdir(dir)) {
    struct stat st;
    if (e->d_name[0] == '.' || fstatat(folder_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    std::string error;
    settle_end_journal(folder_host + "/" + e->d_name, error);
  }
  rewinddir(dir);
  closedir(dir);
}

}  // namespace pin_detail

using namespace pin_detail;

int pin_setup(const char* dos_state_path) {
  std::string host;
  int error = resolve_dos_path(dos_state_path, file_name_bound, path_new_last, host);
  if (error != dos_ok) return error;
  the_pin.state_host = host;
  return dos_ok;
}

namespace {

// What the recovery found, handed out one at a time by pin_recover_one.
struct recovery_event {
  int kind = 0;  // 1 put back, -1 a line of trouble
  std::string name, put_as, error;
};
std::vector<recovery_event> recovery_events;
size_t next_event = 0;
bool recovered = false;

// A place as the operator knows it: its DOS path where a drive holds it.
std::string shown_place(const std::string& host) {
  std::string dos;
  return host_to_dos(host, dos) ? dos : host;
}

void add_event(int kind, const std::string& name, const std::string& put_as, const std::string& error) {
  recovery_event e;
  e.kind = kind;
  e.name = name;
  e.put_as = put_as;
  e.error = error;
  recovery_events.push_back(e);
}

std::string upload_names(const std::vector<recorded_upload>& uploads) {
  std::string names;
  // Uploaders chose them: the texts reach the console and the log.
  for (const recorded_upload& u : uploads) names += (names.empty() ? "" : ", ") + shown_bytes(u.name);
  return names;
}

// The recorded folder, under its name or, when an uploader renamed it
// within the target directory, under whatever name holds its identity.
int open_recorded_folder(int target_fd, const recorded_folder& f) {
  int fd = openat(target_fd, f.hold_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 &&
      (f.dev == 0 ||
       (static_cast<unsigned long long>(st.st_dev) == f.dev && static_cast<unsigned long long>(st.st_ino) == f.ino)))
    return fd;
  if (fd >= 0) close(fd);
  if (f.dev == 0) return -1;
  int copy = dup(target_fd);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return -1;
  }
  // A duplicate shares the read position: start from the first entry.
  rewinddir(dir);
  fd = -1;
  // Each name is judged by its fstat: a directory entry's inode number is
  // not the file's on every file system (overlayfs).
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) continue;
    if (fstatat(target_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        static_cast<unsigned long long>(st.st_ino) != f.ino)
      continue;
    int candidate = openat(target_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (candidate >= 0 && fstat(candidate, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == f.dev &&
        static_cast<unsigned long long>(st.st_ino) == f.ino) {
      fd = candidate;
      break;
    }
    if (candidate >= 0) close(candidate);
  }
  closedir(dir);
  return fd;
}

// Removes the empty folder open as fd from target_fd, by the name that
// holds its identity now.
void remove_recorded_folder(int target_fd, int fd) {
  struct stat mine;
  if (fstat(fd, &mine) != 0) return;
  int copy = dup(target_fd);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return;
  }
  // A duplicate shares the read position: start from the first entry.
  rewinddir(dir);
  while (dirent* e = readdir(dir)) {
    struct stat st;
    if (fstatat(target_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == mine.st_dev &&
        st.st_ino == mine.st_ino) {
      unlinkat(target_fd, e->d_name, AT_REMOVEDIR);
      break;
    }
  }
  closedir(dir);
}

// One recorded folder: its uploads go back, everything else in it is the
// screener's own leftovers (members, reports, the re-comments' copies and
// the archivers' temporary files) and goes. What cannot go back stays,
// recorded (kept).
void recover_folder(const recorded_folder& f, std::vector<recorded_folder>& kept) {
  std::string place = shown_place(f.target + "/" + f.hold_name);
  int target_fd = open_host_file(f.target, O_RDONLY | O_DIRECTORY);
  if (target_fd < 0) {
    if (f.uploads.empty() && !f.old_style) return;
    add_event(-1, "", "",
              "the target directory of " + place + " cannot be opened (" + errno_text(errno) +
                  "): " + (f.old_style ? std::string("what it holds") : upload_names(f.uploads)) +
                  " stay recorded, and every run tries again");
    kept.push_back(f);
    return;
  }
  int hold_fd = open_recorded_folder(target_fd, f);
  if (hold_fd < 0) {
    struct stat other;
    if (fstatat(target_fd, f.hold_name.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0)
      add_event(-1, "", "", "the folder " + place + " is not the one the screener made: left alone");
    close(target_fd);
    if (f.uploads.empty() || f.dev == 0) return;
    add_event(-1, "", "",
              "the private folder " + place + " is gone from its directory (renamed away?): " +
                  upload_names(f.uploads) + " stay recorded, and every run looks for it again");
    kept.push_back(f);
    return;
  }
  struct stat st;
  if (fstat(hold_fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700) {
    add_event(-1, "", "", "the folder " + place + " is not the screener's own: left alone");
    close(hold_fd);
    close(target_fd);
    return;
  }
  std::string at = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(hold_fd);
  // A re-comment stopped halfway left a journal beside its upload: the old
  // end goes back before anything is cleared away.
  settle_end_journals(at, hold_fd);
  std::vector<recorded_upload> uploads = f.uploads;
  if (f.old_style) {
    // An older run recorded no names: every 8.3 file it left is an upload.
    int copy = dup(hold_fd);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (dir == nullptr && copy >= 0) close(copy);
    // A duplicate shares the read position: start from the first entry.
    if (dir != nullptr) rewinddir(dir);
    while (dir != nullptr) {
      dirent* e = readdir(dir);
      if (e == nullptr) break;
      std::string entry = e->d_name;
      if (entry[0] == '.' || fstatat(hold_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
          !is_valid_83_name(entry.c_str(), static_cast<int>(entry.size())))
        continue;
      recorded_upload u;
      u.name = entry;
      uploads.push_back(u);
    }
    if (dir != nullptr) closedir(dir);
  }
  recorded_folder left = f;
  left.old_style = false;
  left.uploads.clear();
  std::vector<std::string> stay;
  for (const recorded_upload& u : uploads) {
    // Only the screener's programs reach the folder: a regular file under a
    // recorded upload's name is that upload (ARJ's re-comment puts a copy
    // of its own in its place), whatever its identity now.
    if (fstatat(hold_fd, u.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string got;
    if (put_back_into_target(hold_fd, target_fd, u.name, got)) {
      add_event(1, u.name, got, "");
      continue;
    }
    add_event(-1, u.name, "",
              shown_bytes(u.name) + " cannot go back into " + shown_place(f.target) +
                  " under its name or a free one (" + errno_text(errno) + "): it stays in " + place +
                  ", recorded, and every run tries again");
    left.uploads.push_back(u);
    stay.push_back(u.name);
  }
  // The rest is the screener's own; nothing in it is followed.
  bool leftovers = false;
  {
    int copy = dup(hold_fd);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (dir == nullptr && copy >= 0) close(copy);
    // A duplicate shares the read position: start from the first entry.
    if (dir != nullptr) rewinddir(dir);
    while (dir != nullptr && !leftovers) {
      dirent* e = readdir(dir);
      if (e == nullptr) break;
      std::string entry = e->d_name;
      // Hidden names are the re-comments' journals and half-made copies,
      // spent with their upload; what the line tells of is the rest.
      if (entry[0] == '.') continue;
      bool staying = false;
      for (const std::string& k : stay) staying = staying || k == entry;
      leftovers = !staying;
    }
    if (dir != nullptr) closedir(dir);
  }
  clear_folder(hold_fd, stay);
  if (leftovers) add_event(2, "", "", place);
  if (stay.empty()) {
    remove_recorded_folder(target_fd, hold_fd);
  } else {
    kept.push_back(left);
  }
  close(hold_fd);
  close(target_fd);
}

void recover_all() {
  recovered = true;
  if (the_pin.state_host.empty()) return;
  std::vector<recorded_folder> folders;
  bool present = false;
  if (!read_record(folders, present)) {
    // Kept aside, not removed: an operator can still read what it named.
    std::string aside = the_pin.state_host + ".damaged";
    rename(the_pin.state_host.c_str(), aside.c_str());
    add_event(-1, "", "", "its record is damaged: kept as " + shown_place(aside));
    return;
  }
  if (!present) return;
  the_pin.written_record = "(read)";
  std::vector<recorded_folder> kept;
  for (const recorded_folder& f : folders) recover_folder(f, kept);
  the_pin.kept = kept;
  std::string error;
  if (!write_record(error)) add_event(-1, "", "", error);
}

}  // namespace

int pin_recover_one(short_string<12>& name, short_string<12>& put_as, short_string<255>& error_text) {
  name.clear();
  put_as.clear();
  error_text.clear();
  if (!recovered) recover_all();
  if (next_event >= recovery_events.size()) {
    // All told: a later call looks afresh.
    recovery_events.clear();
    next_event = 0;
    recovered = false;
    return 0;
  }
  const recovery_event& e = recovery_events[next_event++];
  name.assign(e.name.c_str());
  put_as.assign(e.put_as.c_str());
  set_text(error_text, e.error);
  return e.kind;
}
