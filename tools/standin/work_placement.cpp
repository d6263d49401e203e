/*
 * Moves what an unpacker wrote into a private folder up into the flat work directory, each file
 * under a free 8.3 name. The private folder is made first, the tool fills it, and
 * place_extracted_files then walks its tree, renames the regular files out and removes what is
 * left. One placement record goes through the whole walk, so names given out in one subfolder are
 * known in the next. Links, special files and whatever cannot be opened are not moved and go with
 * the folder.
 */
#include "tools/standin/work_placement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "tools/standin/ascii_text.h"
#include "tools/standin/work_sanitiser.h"

namespace standin {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// The names in the folder open as fd, sorted: the placement order must not
// depend on the folder's own.
bool sorted_names(int fd, std::vector<std::string>& names, std::string& error, const std::string& shown) {
  if (!folder_names_at(fd, shown, names, error)) return false;
  std::sort(names.begin(), names.end());
  return true;
}

// Names are kept in lower case, as two that differ only in case are the same name to DOS. The
// descriptor is closed by place_extracted_files, and placed points to the caller's list.
struct placement {
  int work_fd = -1;
  std::set<std::string> taken_lower;
  // The next "~N" to try for each name: many members of one name would
  // otherwise try every number taken before them.
  std::map<std::string, int> next_number;
  std::vector<placed_file>* placed = nullptr;
};

bool place_one(placement& p, int dir_fd, const std::string& name, const std::string& relative, std::string& error) {
  // Any name the tool wrote, a valid 8.3 one or not, gets a free one here.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    int& number = p.next_number[to_lower_ascii(name)];
    std::string fresh = derive_83_name(name, p.taken_lower, number);
    if (fresh.empty()) break;
    // RENAME_NOREPLACE makes the kernel refuse a name that is in use, even one that appeared after
    // the folder was listed; a plain rename would overwrite that file.
    if (renameat2(dir_fd, name.c_str(), p.work_fd, fresh.c_str(), RENAME_NOREPLACE) == 0) {
      p.taken_lower.insert(to_lower_ascii(fresh));
      p.placed->push_back({relative, fresh});
      return true;
    }
    if (errno != EEXIST) {
      error = relative + ": cannot be moved into the work directory: " + errno_text(errno);
      return false;
    }
    // Recording the occupied name lets the next attempt pass over it.
    p.taken_lower.insert(to_lower_ascii(fresh));
  }
  error = relative + ": no free name is left for it in the work directory";
  return false;
}

bool place_tree(placement& p, int dir_fd, const std::string& prefix, int depth, std::string& error) {
  std::vector<std::string> names;
  if (!sorted_names(dir_fd, names, error, prefix.empty() ? std::string("the extraction folder") : prefix)) return false;
  for (const std::string& name : names) {
    std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    // A link is examined as itself and not as its target, so it fails the regular file test below.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The top folder has depth 0, so a folder met at depth 64 is still entered and one met at
      // depth 65 is not. This bounds the recursion and the descriptors, one of which stays open
      // per level.
      if (depth > 64) continue;  // dropped with the folder
      // The tool may have left a folder its owner cannot list or move files out of; both need the
      // owner's bits.
      fchmodat(dir_fd, name.c_str(), 0700, 0);
      int child = open_folder_at(dir_fd, name);
      if (child < 0) continue;
      bool ok = place_tree(p, child, relative, depth + 1, error);
      close(child);
      if (!ok) return false;
      continue;
    }
    // A second link could be the inode of a file outside the work area.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) continue;
    if (!place_one(p, dir_fd, name, relative, error)) return false;
  }
  return true;
}

}  // namespace

bool make_private_folder(const std::string& work_host, std::string& private_host, std::string& error) {
  // Being inside the work directory keeps the folder on the same file system, where files can be
  // moved by a rename.
  std::string pattern = work_host + "/.vorkelt-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    error = "a private extraction folder cannot be made in the work directory: " + errno_text(errno);
    return false;
  }
  private_host = buffer.data();
  return true;
}

bool place_extracted_files(const std::string& private_host, const std::string& work_host,
                           std::vector<placed_file>& placed, std::string& error) {
  placement p;
  p.placed = &placed;
  p.work_fd = open_folder_at(AT_FDCWD, work_host);
  if (p.work_fd < 0) {
    error = "the work directory cannot be opened: " + errno_text(errno);
    return false;
  }
  std::vector<std::string> present;
  bool ok = sorted_names(p.work_fd, present, error, "the work directory");
  for (const std::string& name : present) p.taken_lower.insert(to_lower_ascii(name));
  int private_fd = -1;
  if (ok) {
    private_fd = open_folder_at(AT_FDCWD, private_host);
    if (private_fd < 0) {
      error = "the extraction folder cannot be opened: " + errno_text(errno);
      ok = false;
    }
  }
  // A failure part way does not undo earlier moves: those files stay in the work directory and in
  // placed.
  if (ok) ok = place_tree(p, private_fd, std::string(), 0, error);
  if (private_fd >= 0) close(private_fd);
  close(p.work_fd);
  std::string remove_error;
  // The folder goes whether or not placing worked. A failed removal fails the call, but an earlier
  // error text is kept.
  if (!remove_host_tree(private_host, remove_error)) {
    if (ok) error = remove_error;
    return false;
  }
  return ok;
}

}  // namespace standin
