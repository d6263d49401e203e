#include "tools/standin/work_sanitiser.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_name.h"
#include "platform/host_path.h"
#include "tools/standin/ascii_text.h"

namespace standin {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

bool remove_tree_at(int dirfd, const char* name, std::string& error, const std::string& shown);

bool remove_entry_at(int dirfd, const char* name, const struct stat& st, std::string& error, const std::string& shown) {
  if (S_ISDIR(st.st_mode)) return remove_tree_at(dirfd, name, error, shown);
  if (unlinkat(dirfd, name, 0) != 0) {
    error = shown + ": cannot be removed: " + errno_text(errno);
    return false;
  }
  return true;
}

// The folder open as fd (-1 when its open failed, errno saying why) and its
// names; false with error, the descriptor closed, when it cannot be read.
bool opened_folder_names(int fd, const std::string& shown, std::vector<std::string>& names, std::string& error) {
  if (fd < 0) {
    error = shown + ": cannot be opened: " + errno_text(errno);
    return false;
  }
  if (folder_names_at(fd, shown, names, error)) return true;
  close(fd);
  return false;
}

bool remove_tree_at(int dirfd, const char* name, std::string& error, const std::string& shown) {
  fchmodat(dirfd, name, 0700, 0);
  std::vector<std::string> names;
  int fd = open_folder_at(dirfd, name);
  if (!opened_folder_names(fd, shown, names, error)) return false;
  bool ok = true;
  for (const std::string& child : names) {
    struct stat st;
    if (fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!remove_entry_at(fd, child.c_str(), st, error, shown + "/" + child)) ok = false;
  }
  close(fd);
  if (!ok) return false;
  if (unlinkat(dirfd, name, AT_REMOVEDIR) != 0) {
    error = shown + ": cannot be removed: " + errno_text(errno);
    return false;
  }
  return true;
}

bool valid_83(const std::string& name) { return is_valid_83_name(name.c_str(), static_cast<int>(name.size())); }

// The legal upper-case characters of text, for a derived 8.3 name.
std::string legal_part(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '.' || c == '/' || c == '\\' || c == ':' || c >= 0x80) continue;
    if (!is_legal_name_char(c)) continue;
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  return out;
}

int open_at(int dir_fd, const std::string& name, int flags) {
  if (dir_fd == AT_FDCWD) return open_host_file(name, flags);
  // Relative to the folder already open, never by a path: a tool or an
  // uploader may swap a folder in the tree for a link between two steps of
  // the walk, and a path would follow it out of the work directory.
  return openat(dir_fd, name.c_str(), flags);
}

}  // namespace

int open_folder_at(int dir_fd, const std::string& name) {
  return open_at(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_file_at(int dir_fd, const std::string& name) {
  return open_at(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool folder_names_at(int fd, const std::string& shown, std::vector<std::string>& names, std::string& error) {
  // A copy, so the stream's close leaves fd open for the caller's walk.
  int copy = dup(fd);
  if (copy < 0) {
    error = shown + ": cannot be read: " + errno_text(errno);
    return false;
  }
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    error = shown + ": cannot be read: " + errno_text(errno);
    close(copy);
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.push_back(entry->d_name);
  }
  closedir(dir);
  return true;
}

// A free 8.3 name for a host name the DOS side cannot see.
std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower) {
  int number = 1;
  return derive_83_name(host_name, taken_lower, number);
}

std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower, int& number) {
  std::string last = host_name;
  size_t slash = last.find_last_of('\\');
  if (slash != std::string::npos) last = last.substr(slash + 1);
  std::string base_text = last, ext_text;
  size_t dot = last.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    base_text = last.substr(0, dot);
    ext_text = last.substr(dot + 1);
  }
  std::string base = legal_part(base_text);
  std::string ext = legal_part(ext_text).substr(0, 3);
  if (base.empty()) base = "FILE";
  auto compose = [&](const std::string& b) { return ext.empty() ? b : b + "." + ext; };
  std::string first = compose(base.substr(0, 8));
  if (valid_83(first) && taken_lower.count(to_lower_ascii(first)) == 0) return first;
  for (int n = number < 1 ? 1 : number; n < 10000000; ++n) {
    // Built in place: GCC 12 at -O3 misreads "~" + to_string(n) (-Wrestrict).
    std::string suffix = std::to_string(n);
    suffix.insert(suffix.begin(), '~');
    std::string candidate = compose(base.substr(0, 8 - suffix.size()) + suffix);
    if (valid_83(candidate) && taken_lower.count(to_lower_ascii(candidate)) == 0) {
      number = n + 1;
      return candidate;
    }
  }
  return std::string();
}

bool remove_host_tree(const std::string& host_path, std::string& error) {
  return remove_tree_at(AT_FDCWD, host_path.c_str(), error, host_path);
}

bool sanitise_work_dir(const std::string& host_dir, int& regular_files, std::string& error) {
  regular_files = 0;
  std::vector<std::string> names;
  int fd = open_folder_at(AT_FDCWD, host_dir);
  if (!opened_folder_names(fd, host_dir, names, error)) return false;
  bool ok = true;
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    struct stat st;
    std::string shown = host_dir + "/" + name;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
    if ((st.st_mode & 07777) != 0644 && fchmodat(fd, name.c_str(), 0644, 0) != 0) {
      error = shown + ": cannot be made an ordinary file: " + errno_text(errno);
      ok = false;
      continue;
    }
    if (lremovexattr(shown.c_str(), "user.DOSATTRIB") != 0 && errno != ENODATA && errno != ENOTSUP) {
      error = shown + ": its DOS attributes cannot be cleared: " + errno_text(errno);
      ok = false;
      continue;
    }
    kept.push_back(name);
  }
  std::set<std::string> taken;
  for (const std::string& name : kept) taken.insert(to_lower_ascii(name));
  for (const std::string& name : kept) {
    if (valid_83(name)) {
      ++regular_files;
      continue;
    }
    std::string fresh = derive_83_name(name, taken);
    if (fresh.empty() || renameat2(fd, name.c_str(), fd, fresh.c_str(), RENAME_NOREPLACE) != 0) {
      // Unnameable for the DOS side: it must not stay where the cleaner
      // cannot reach it.
      if (unlinkat(fd, name.c_str(), 0) != 0) {
        error = host_dir + "/" + name + ": cannot be renamed or removed: " + errno_text(errno);
        ok = false;
      }
      continue;
    }
    taken.insert(to_lower_ascii(fresh));
    ++regular_files;
  }
  close(fd);
  return ok;
}

}  // namespace standin
