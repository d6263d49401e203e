#include "platform/host_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/drive_table.h"

namespace {

drive_table table;

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const std::string& b) {
  size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name's spellings that match it without regard to case, looked up one
// by one: in a large directory far cheaper than reading it whole (ext4
// sorts every entry of an indexed directory for one reading). The first in
// byte order that exists, as a reading would find; false, for a reading
// instead, when a lookup fails for another reason than a missing name.
bool match_by_spellings(const std::string& dir, const std::string& name, std::vector<size_t>& letters,
                        std::string& best) {
  std::string spelling = name;
  for (unsigned long mask = 0; mask < (1ul << letters.size()); ++mask) {
    for (size_t i = 0; i < letters.size(); ++i) {
      char c = ascii_lower(name[letters[i]]);
      spelling[letters[i]] = (mask >> i) & 1 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    struct stat st;
    if (lstat(join(dir, spelling).c_str(), &st) == 0) {
      if (best.empty() || spelling < best) best = spelling;
    } else if (errno != ENOENT) {
      return false;
    }
  }
  return true;
}

// The host name of one component in dir: the exact name when it exists,
// else the first case-insensitive match in byte order, so a case twin is
// never reached by accident. Empty when nothing matches.
std::string match_component(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat(join(dir, name).c_str(), &st) == 0) return name;
  std::string best;
  // A directory of some thousand entries (about 30 bytes each) is read
  // whole only when its spellings would cost more lookups than that.
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i)
    if (is_ascii_letter(name[i])) letters.push_back(i);
  if (letters.size() < 16 && stat(dir.c_str(), &st) == 0 && st.st_size >= 65536 &&
      (static_cast<long long>(1) << letters.size()) * 64 <= static_cast<long long>(st.st_size)) {
    if (match_by_spellings(dir, name, letters, best)) return best;
    best.clear();
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return best;
  while (dirent* e = readdir(d)) {
    if (!same_ignoring_case(e->d_name, name)) continue;
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  return best;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when prefix is root or a directory above path (whole components).
bool is_under(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

// Drops ".", "//" and resolves ".." lexically; "/" for the root.
std::string normalized(const std::string& path) {
  std::string parts[256];
  int count = 0;
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (count > 0) --count;
      continue;
    }
    if (count < 256) parts[count++] = part;
  }
  for (int k = 0; k < count; ++k) out += "/" + parts[k];
  return out.empty() ? "/" : out;
}

int drive_of_host_path(const std::string& path) {
  int best = 0;
  size_t best_length = 0;
  for (int d = 1; d <= 26; ++d) {
    const drive_entry& e = table.drives[d];
    if (!e.mapped || !is_under(e.root, path)) continue;
    if (best == 0 || e.root.size() > best_length) {
      best = d;
      best_length = e.root.size();
    }
  }
  return best;
}

}  // namespace

bool pinned_upload_path(const std::string& host_path, std::string& pinned) {
  const char* name = getenv(pinned_name_variable);
  const char* at = getenv(pinned_at_variable);
  if (name == nullptr || at == nullptr || *name == '\0' || *at == '\0') return false;
  if (host_path != name) return false;
  pinned = at;
  return true;
}

bool own_name_path(const std::string& folder, const std::string& name, std::string& mapped) {
  const char* in = getenv(own_folder_variable);
  if (in == nullptr || *in == '\0' || folder != in) return false;
  const char* at = getenv(own_folder_at_variable);
  const char* names = getenv(own_names_variable);
  if (at == nullptr || *at == '\0' || names == nullptr) return false;
  for (const char* p = names; *p != '\0';) {
    const char* end = std::strchr(p, '/');
    if (end == nullptr) break;
    std::string own(p, static_cast<size_t>(end - p));
    if (same_ignoring_case(own.c_str(), name)) {
      mapped = join(at, own);
      return true;
    }
    p = end + 1;
  }
  return false;
}

bool is_pinned_upload(const std::string& host_path) {
  const char* at = getenv(pinned_at_variable);
  return at != nullptr && *at != '\0' && host_path == at;
}

drive_table& the_drive_table() { return table; }

std::string dos_form_under(int drive, const std::string& host_path) {
  const std::string& root = table.drives[drive].root;
  std::string rest = root == "/" ? host_path.substr(1) : host_path.substr(root.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::string dos;
  dos += static_cast<char>('A' + drive - 1);
  dos += ":\\";
  for (char c : rest) dos += c == '/' ? '\\' : c;
  return dos;
}

int resolve_dos_path(const char* dos_path, int bound, path_purpose purpose, std::string& host_path) {
  int length = static_cast<int>(std::strlen(dos_path));
  if (bound > 0 && length > bound) length = bound;
  const char* p = dos_path;
  int drive = table.current_drive;
  if (length >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    drive = (p[0] & ~0x20) - 'A' + 1;
    p += 2;
    length -= 2;
  }
  if (drive < 1 || drive > 26 || !table.drives[drive].mapped) return dos_path_not_found;
  const drive_entry& e = table.drives[drive];

  // The components below the root, the current directory's first for a
  // relative path; "." and ".." are settled before the walk, as DOS did.
  std::string parts[128];
  int count = 0;
  if (length == 0 || !is_separator(p[0])) {
    std::string rest = e.current.size() > e.root.size() ? e.current.substr(e.root == "/" ? 1 : e.root.size() + 1) : "";
    size_t i = 0;
    while (i < rest.size()) {
      size_t slash = rest.find('/', i);
      if (slash == std::string::npos) slash = rest.size();
      if (count < 128) parts[count++] = rest.substr(i, slash - i);
      i = slash + 1;
    }
  }
  int i = 0;
  while (i < length) {
    while (i < length && is_separator(p[i])) ++i;
    if (i >= length) break;
    int start = i;
    while (i < length && !is_separator(p[i])) ++i;
    int j = i;
    while (j < length && is_separator(p[j])) ++j;
    bool last = j >= length;
    int n = trimmed_component_length(p + start, i - start);
    if (n == 1 && p[start] == '.') continue;
    if (n == 2 && p[start] == '.' && p[start + 1] == '.') {
      if (count > 0) --count;
      continue;
    }
    if (!is_legal_component(p + start, n)) return last ? dos_file_not_found : dos_path_not_found;
    if (count >= 128) return dos_path_not_found;
    parts[count++].assign(p + start, static_cast<size_t>(n));
  }

  std::string path = e.root;
  for (int k = 0; k < count; ++k) {
    bool last = k == count - 1;
    // A pinned upload answers to its name before anything else in the
    // target directory can: not a case twin, not a file renamed over it.
    if (last && pinned_upload_path(join(path, parts[k]), host_path)) return dos_ok;
    // The screener's own names answer from its private folder, whatever an
    // uploader put under them in the target directory.
    std::string own;
    if (own_name_path(path, parts[k], own)) {
      path = own;
      if (!last && !is_directory(path)) return dos_path_not_found;
      continue;
    }
    std::string host_name = last && purpose == path_exact_last ? parts[k] : match_component(path, parts[k]);
    if (host_name.empty()) {
      if (!last) return dos_path_not_found;
      if (purpose == path_existing) return dos_file_not_found;
      host_name = parts[k];
    }
    path = join(path, host_name);
    if (!last && !is_directory(path)) return dos_path_not_found;
  }
  host_path = path;
  return dos_ok;
}

bool host_to_dos(const std::string& host_path, std::string& dos_path) {
  if (host_path.empty() || host_path[0] != '/') return false;
  std::string path = normalized(host_path);
  int drive = drive_of_host_path(path);
  if (drive == 0) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    path = real;
    free(real);
    drive = drive_of_host_path(path);
    if (drive == 0) return false;
  }
  dos_path = dos_form_under(drive, path);
  return true;
}

std::string host_current_dir(int drive) {
  if (drive < 1 || drive > 26 || !table.drives[drive].mapped) return std::string();
  return table.drives[drive].current;
}

int open_host_file(const std::string& host_path, int flags, int mode) {
  int fd;
  do {
    fd = open(host_path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || fd > 2) return fd;
  // A low descriptor would be taken for a standard handle by every child
  // and by our own "close standard input" rule.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return high;
}

bool write_host_text(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool host_name_same_ignoring_case(const char* host_name, const std::string& name) {
  return same_ignoring_case(host_name, name);
}

int open_failure_error() { return errno == ENOENT ? dos_file_not_found : dos_error_from_errno(errno); }

int make_failure_error() { return errno == ENOENT ? dos_path_not_found : dos_error_from_errno(errno); }

int open_existing_for_reading(const char* dos_name, int& fd) {
  fd = -1;
  std::string host;
  int error = resolve_dos_path(dos_name, file_name_bound, path_existing, host);
  if (error != dos_ok) return error;
  int opened = open_host_file(host, O_RDONLY);
  if (opened < 0) return open_failure_error();
  struct stat st;
  if (fstat(opened, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(opened);
    return dos_access_denied;
  }
  fd = opened;
  return dos_ok;
}
