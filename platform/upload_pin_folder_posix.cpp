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
#include "platform/upload_pin.h"
#include "platform/upload_pin_internal.h"

namespace pin_detail {

pin_state the_pin;

std::string errno_text(int err) { return std::strerror(err); }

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

// The record of the private folder, on the disk before any upload enters
// it: first with the name alone (dev and ino 0) before the folder is made,
// so that not even an empty folder is left without a record, then with its
// identity.
bool write_state(unsigned long long dev, unsigned long long ino, std::string& error) {
  std::string text = std::string(state_magic) + "\n" + the_pin.target_host + "\n" + the_pin.hold_name + "\n" +
                     std::to_string(dev) + " " + std::to_string(ino) + "\n";
  int fd = open_host_file(the_pin.state_host, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "the state file cannot be written: " + errno_text(errno);
    return false;
  }
  bool ok = write_host_text(fd, text) && fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (!ok) {
    error = "the state file cannot be written: " + errno_text(saved);
    unlink(the_pin.state_host.c_str());
    return false;
  }
  sync_folder_of(the_pin.state_host);
  return true;
}

bool read_state(std::string& target, std::string& hold_name, unsigned long long& dev, unsigned long long& ino) {
  int fd = open_host_file(the_pin.state_host, O_RDONLY | O_NOFOLLOW);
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

int pin_recover_one(short_string<12>& name, short_string<12>& put_as, short_string<255>& error_text) {
  name.clear();
  put_as.clear();
  error_text.clear();
  if (the_pin.state_host.empty()) return 0;
  std::string target, hold_name;
  unsigned long long dev = 0, ino = 0;
  struct stat st;
  if (lstat(the_pin.state_host.c_str(), &st) != 0) return 0;
  if (!read_state(target, hold_name, dev, ino)) {
    set_text(error_text, "its record is damaged");
    unlink(the_pin.state_host.c_str());
    return -1;
  }
  int target_fd = open_host_file(target, O_RDONLY | O_DIRECTORY);
  int hold_fd =
      target_fd < 0 ? -1 : openat(target_fd, hold_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (hold_fd < 0) {
    // Nothing left there: the folder went with a finished batch.
    close_fd(target_fd);
    unlink(the_pin.state_host.c_str());
    return 0;
  }
  // A record without identity comes from a run stopped while it made the
  // folder: nothing was put in it yet, so only an empty folder is removed.
  bool made_only = dev == 0 && ino == 0;
  if (fstat(hold_fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700 ||
      (!made_only &&
       (static_cast<unsigned long long>(st.st_dev) != dev || static_cast<unsigned long long>(st.st_ino) != ino))) {
    set_text(error_text, "the folder " + hold_name + " in the target directory is not the screener's own");
    close_fd(hold_fd);
    close_fd(target_fd);
    unlink(the_pin.state_host.c_str());
    return -1;
  }
  int result = 0;
  if (made_only) {
    close_fd(hold_fd);
    unlinkat(target_fd, hold_name.c_str(), AT_REMOVEDIR);
    close_fd(target_fd);
    unlink(the_pin.state_host.c_str());
    return 0;
  }
  // A re-comment stopped halfway left a journal beside its upload: the old
  // end goes back before anything hidden is cleared away.
  settle_end_journals(target + "/" + hold_name, hold_fd);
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
    unlink(the_pin.state_host.c_str());
  }
  close_fd(hold_fd);
  close_fd(target_fd);
  return result;
}
