#include "platform/run_state.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace {

constexpr char state_magic[] = "vorkelt run state 1";
constexpr int most_dirs = 8;

struct recorded_dir {
  std::string host;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
};

int lock_fd = -1;
std::string state_host;
std::string lock_error;
recorded_dir dirs[most_dirs];
int dir_count = 0;
bool held = false;
bool changed_while_held = false;

std::string state_text() {
  std::string text = std::string(state_magic) + "\n";
  for (int i = 0; i < dir_count; ++i)
    text += std::to_string(dirs[i].dev) + " " + std::to_string(dirs[i].ino) + " " + dirs[i].host + "\n";
  return text;
}

// What the state file holds as far as this run knows: a write that would
// change nothing is left out.
std::string written_text;

// A record goes to the disk before anything is put into a directory it
// names, so a power cut cannot leave a directory of ours unrecorded; the
// new file is flushed before it takes the old one's name, so a power cut
// leaves the one or the other whole. Only the write at the end of the run,
// which forgets what is gone, is not flushed: losing it keeps records of
// directories that no longer stand, and a record takes nothing but a
// directory the screener could have made for itself.
void save_state(bool flush) {
  if (held) {
    changed_while_held = true;
    return;
  }
  std::string text = state_text();
  if (text == written_text) return;
  std::string temporary = state_host + ".new";
  int fd = open_host_file(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool ok = write_host_text(fd, text) && (!flush || fsync(fd) == 0);
  close(fd);
  if (!ok || rename(temporary.c_str(), state_host.c_str()) != 0) {
    unlink(temporary.c_str());
    return;
  }
  written_text = text;
}

void save_state() { save_state(true); }

void load_state() {
  dir_count = 0;
  written_text.clear();
  int fd = open_host_file(state_host, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return;
  char buffer[8192];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return;
  std::string text(buffer, static_cast<size_t>(n));
  size_t at = text.find('\n');
  if (at == std::string::npos || text.compare(0, at, state_magic) != 0) return;
  ++at;
  while (at < text.size() && dir_count < most_dirs) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    unsigned long long dev = 0, ino = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %n", &dev, &ino, &used) != 2 || used <= 0) continue;
    dirs[dir_count].dev = dev;
    dirs[dir_count].ino = ino;
    dirs[dir_count].host = line.substr(static_cast<size_t>(used));
    ++dir_count;
  }
  written_text = state_text();
}

bool host_of(const char* dos_dir, std::string& host) {
  return resolve_dos_path(dos_dir, 127, path_existing, host) == dos_ok;
}

int find_dir(const std::string& host) {
  for (int i = 0; i < dir_count; ++i)
    if (dirs[i].host == host) return i;
  return -1;
}

// Empties the directory open as fd; false with errno set on the first
// entry that cannot go.
bool empty_dir_at(int fd, int depth) {
  int copy = dup(fd);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth < 32) {
      int child = openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !empty_dir_at(child, depth + 1)) ok = false;
      if (child >= 0) close(child);
      if (ok && unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(fd, e->d_name, 0) != 0) {
      ok = false;
    }
    if (!ok) break;
  }
  int saved = errno;
  closedir(dir);
  errno = saved;
  return ok;
}

// Drops dos_dir's record from memory; true when there was one.
bool drop_record(const char* dos_dir) {
  if (lock_fd < 0) return false;
  std::string host;
  // Gone already: resolve the folder and the name as given.
  if (resolve_dos_path(dos_dir, 127, path_new_last, host) != dos_ok) return false;
  int i = find_dir(host);
  if (i < 0) return false;
  dirs[i] = dirs[dir_count - 1];
  --dir_count;
  return true;
}

// The recorded directory itself; for a record made before the directory,
// one of this user's made as the screener makes them.
bool matches(const recorded_dir& d, const struct stat& st) {
  if (d.dev == 0 && d.ino == 0) return st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
  return static_cast<unsigned long long>(st.st_dev) == d.dev && static_cast<unsigned long long>(st.st_ino) == d.ino;
}

}  // namespace

run_lock_outcome run_lock_take(const char* dos_lock_path, const char* dos_state_path) {
  std::string lock_host;
  if (resolve_dos_path(dos_lock_path, file_name_bound, path_new_last, lock_host) != dos_ok ||
      resolve_dos_path(dos_state_path, file_name_bound, path_new_last, state_host) != dos_ok) {
    lock_error = "its folder cannot be found";
    return run_lock_failed;
  }
  int fd = open_host_file(lock_host, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    lock_error = std::strerror(errno);
    return run_lock_failed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    lock_error = "it is not a regular file";
    return run_lock_failed;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return run_lock_busy;
    lock_error = std::strerror(err);
    return run_lock_failed;
  }
  lock_fd = fd;
  load_state();
  return run_lock_taken;
}

const char* run_lock_error() { return lock_error.c_str(); }

void run_state_hold() { held = true; }

void run_state_release() {
  held = false;
  if (changed_while_held) save_state();
  changed_while_held = false;
}

void run_state_expect_dir(const char* dos_dir) {
  if (lock_fd < 0) return;
  std::string host;
  if (resolve_dos_path(dos_dir, 127, path_new_last, host) != dos_ok) return;
  int i = find_dir(host);
  if (i < 0) {
    if (dir_count >= most_dirs) return;
    i = dir_count++;
  }
  dirs[i].host = host;
  dirs[i].dev = 0;
  dirs[i].ino = 0;
  save_state();
}

void run_state_record_dir(const char* dos_dir) {
  if (lock_fd < 0) return;
  std::string host;
  if (!host_of(dos_dir, host)) return;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  int i = find_dir(host);
  if (i < 0) {
    if (dir_count >= most_dirs) return;
    i = dir_count++;
  }
  dirs[i].host = host;
  dirs[i].dev = static_cast<unsigned long long>(st.st_dev);
  dirs[i].ino = static_cast<unsigned long long>(st.st_ino);
  save_state();
}

void run_state_forget_dir(const char* dos_dir) {
  if (drop_record(dos_dir)) save_state();
}

void run_state_forget_removed_dir(const char* dos_dir) { drop_record(dos_dir); }

void run_state_close() {
  if (lock_fd < 0 || held) return;
  save_state(false);
}

bool run_state_is_leftover(const char* dos_dir) {
  if (lock_fd < 0) return false;
  std::string host;
  if (!host_of(dos_dir, host)) return false;
  int i = find_dir(host);
  if (i < 0) return false;
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && matches(dirs[i], st);
}

int remove_leftover_dir(const char* dos_dir) {
  std::string host;
  if (!host_of(dos_dir, host)) return dos_path_not_found;
  int fd = open_host_file(host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return dos_error_from_errno(errno);
  // Judged again on the handle: a directory swapped in since the look is
  // not emptied.
  int i = find_dir(host);
  struct stat st;
  if (i < 0 || fstat(fd, &st) != 0 || !matches(dirs[i], st)) {
    close(fd);
    return dos_access_denied;
  }
  bool ok = empty_dir_at(fd, 0);
  int err = errno;
  close(fd);
  if (!ok) return dos_error_from_errno(err);
  if (rmdir(host.c_str()) != 0) return dos_error_from_errno(errno);
  run_state_forget_removed_dir(dos_dir);
  return dos_ok;
}
