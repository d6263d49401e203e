/*
 * Keeps a table of held uploads in memory, keyed by host path, and mirrors it to a text file.
 * held_setup comes first: it names the file and loads the entries that still match the disk. The
 * other calls turn a DOS name into a host path and look it up; a change to the table rewrites the
 * whole file through save. Without a resolved record name the table still works, but nothing is
 * written.
 */
#include "platform/held_uploads.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/host_path.h"

namespace {

// First line of the record file. A file that does not begin with it counts as no record, so a new
// line layout needs a new text here.
constexpr char record_magic[] = "vorkelt held uploads 1";
// Bounds both loading and remembering. When the table is full a new name is not added, while a
// known one is still updated.
constexpr int most_records = 4096;

struct held_record {
  std::string host;
  unsigned long long dev = 0, ino = 0, size = 0;
  long long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
};

std::string record_host;
held_record records[most_records];
int record_count = 0;

held_record identity_of(const std::string& host, const struct stat& st) {
  held_record r;
  r.host = host;
  r.dev = static_cast<unsigned long long>(st.st_dev);
  r.ino = static_cast<unsigned long long>(st.st_ino);
  r.size = static_cast<unsigned long long>(st.st_size);
  r.mtime_s = st.st_mtim.tv_sec;
  r.mtime_ns = st.st_mtim.tv_nsec;
  r.ctime_s = st.st_ctim.tv_sec;
  r.ctime_ns = st.st_ctim.tv_nsec;
  return r;
}

// Compares everything but the path. The change time matters because setting a file's modification
// time back still moves it.
bool same_identity(const held_record& a, const held_record& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_s == b.mtime_s && a.mtime_ns == b.mtime_ns &&
         a.ctime_s == b.ctime_s && a.ctime_ns == b.ctime_ns;
}

int find(const std::string& host) {
  for (int i = 0; i < record_count; ++i)
    if (records[i].host == host) return i;
  return -1;
}

bool host_of(const char* dos_name, std::string& host) {
  return resolve_dos_path(dos_name, file_name_bound, path_existing, host) == dos_ok;
}

void save() {
  if (record_host.empty()) return;
  // One line per record: seven numbers, then the path, last so that blanks in it survive.
  std::string text = std::string(record_magic) + "\n";
  char line[128];
  for (int i = 0; i < record_count; ++i) {
    const held_record& r = records[i];
    std::snprintf(line, sizeof line, "%llu %llu %llu %lld %lld %lld %lld ", r.dev, r.ino, r.size, r.mtime_s, r.mtime_ns,
                  r.ctime_s, r.ctime_ns);
    text += line + r.host + "\n";
  }
  // The new text is written beside the record and renamed over it, so a reader finds the old
  // record or the new one, not a half-written one.
  std::string temporary = record_host + ".new";
  int fd = open_host_file(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool ok = write_host_text(fd, text);
  close(fd);
  // A record that is lost only costs a second look, so it is not synced.
  if (!ok || rename(temporary.c_str(), record_host.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace

int held_setup(const char* dos_record_path) {
  record_count = 0;
  int error = resolve_dos_path(dos_record_path, file_name_bound, path_new_last, record_host);
  if (error != dos_ok) {
    record_host.clear();
    return error;
  }
  FILE* in = nullptr;
  int fd = open_host_file(record_host, O_RDONLY | O_NOFOLLOW);
  if (fd >= 0) in = fdopen(fd, "r");
  if (in == nullptr) {
    // fdopen owns the descriptor only when it succeeds; after a failure it is closed here.
    if (fd >= 0) close(fd);
    return dos_ok;
  }
  char line[4200];
  if (fgets(line, sizeof line, in) == nullptr || std::strncmp(line, record_magic, sizeof record_magic - 1) != 0) {
    fclose(in);
    return dos_ok;
  }
  while (record_count < most_records && fgets(line, sizeof line, in) != nullptr) {
    held_record r;
    int used = 0;
    // %n is not counted among the 7 and gives the offset of the path: in "1 2 3 4 5 6 7 /a" used
    // is 14.
    if (std::sscanf(line, "%llu %llu %llu %lld %lld %lld %lld %n", &r.dev, &r.ino, &r.size, &r.mtime_s, &r.mtime_ns,
                    &r.ctime_s, &r.ctime_ns, &used) != 7 ||
        used <= 0)
      continue;
    r.host = line + used;
    while (!r.host.empty() && (r.host.back() == '\n' || r.host.back() == '\r')) r.host.pop_back();
    // Gone or changed since: nothing to remember any more.
    struct stat st;
    if (r.host.empty() || lstat(r.host.c_str(), &st) != 0 || !same_identity(r, identity_of(r.host, st))) continue;
    records[record_count++] = r;
  }
  fclose(in);
  return dos_ok;
}

bool held_unchanged(const char* dos_name) {
  std::string host;
  if (record_count == 0 || !host_of(dos_name, host)) return false;
  int i = find(host);
  struct stat st;
  return i >= 0 && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         same_identity(records[i], identity_of(host, st));
}

void held_remember(const char* dos_name) {
  std::string host;
  if (!host_of(dos_name, host)) return;
  struct stat st;
  int i = find(host);
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (i >= 0) held_forget(dos_name);
    return;
  }
  if (i < 0) {
    if (record_count >= most_records) return;
    i = record_count++;
  }
  records[i] = identity_of(host, st);
  save();
}

void held_forget(const char* dos_name) {
  std::string host;
  // Unlike host_of this does not ask for an existing file, so an upload already deleted can be
  // forgotten.
  if (resolve_dos_path(dos_name, file_name_bound, path_new_last, host) != dos_ok) return;
  int i = find(host);
  if (i < 0) return;
  // The last record fills the gap, so the table stays dense but not in order; find scans all of
  // it.
  records[i] = records[record_count - 1];
  --record_count;
  save();
}
