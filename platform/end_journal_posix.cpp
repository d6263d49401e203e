#include "platform/end_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/host_path.h"

namespace {

// A journal: magic, offset, old size, checksum, the length of the file's
// name; then the name and the old end's bytes. One per folder, kept and
// written over by the next rewrite: an overwrite flushed costs a fraction
// of a new file and its name made durable, every archive. A journal whose
// rewrite is over is marked spent, not removed. An offered end has the same
// fields under its own mark, the bytes being the new end (the file was not
// touched). The handed-over mark of earlier runs (a new end written and not
// flushed) is undone as a live one.
constexpr char live_magic[8] = {'V', 'O', 'R', 'K', 'E', 'J', '0', '2'};
constexpr char handed_magic[8] = {'V', 'O', 'R', 'K', 'E', 'J', 'H', '2'};
constexpr char offered_magic[8] = {'V', 'O', 'R', 'K', 'E', 'J', 'O', '2'};
constexpr char spent_magic[8] = {'V', 'O', 'R', 'K', 'E', 'J', 'S', '2'};
constexpr size_t header_size = 40;
// An end is a comment and its record: far below this. A larger journal is
// not one of ours.
constexpr uint64_t largest_end = 16u << 20;
constexpr uint64_t largest_name = 255;
constexpr char journal_name[] = ".vorkelt-end";

enum journal_state { journal_absent, journal_live, journal_offered, journal_spent, journal_foreign };

std::string cause(const std::string& what) { return what + ": " + std::strerror(errno); }

void put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint64_t get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// FNV-1a over the fields and the bytes: a journal cut short by a kill
// while it was written never passes for a whole one.
uint64_t checksum(uint64_t offset, uint64_t old_size, const std::string& name, const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>((offset >> (8 * i)) & 0xFF));
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>((old_size >> (8 * i)) & 0xFF));
  for (char c : name) mix(static_cast<unsigned char>(c));
  for (char c : bytes) mix(static_cast<unsigned char>(c));
  return h;
}

std::string journal_record(const char (&magic)[8], uint64_t offset, uint64_t old_size, const std::string& name,
                           const std::string& bytes) {
  std::string journal(magic, sizeof magic);
  put64(journal, offset);
  put64(journal, old_size);
  put64(journal, checksum(offset, old_size, name, bytes));
  put64(journal, name.size());
  journal += name;
  journal += bytes;
  return journal;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_folder(const std::string& path, std::string& error) {
  int fd = open_host_file(folder_of(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    error = cause(folder_of(path));
    return false;
  }
  bool ok = fsync(fd) == 0;
  if (!ok) error = cause(folder_of(path));
  close(fd);
  return ok;
}

bool write_at(int fd, const std::string& bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_at(int fd, std::string& bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What lies under the journal's name: nothing, a whole live journal or
// offer (its fields set), a spent one, or something else: a journal cut
// short by a kill while it was written, or a file that is not ours.
struct journal_contents {
  journal_state state = journal_absent;
  uint64_t offset = 0, old_size = 0;
  std::string name;
  std::string end;  // the old end of a live one, the new end of an offer
};

journal_contents read_journal(int jfd) {
  journal_contents j;
  j.state = journal_foreign;
  struct stat st;
  if (fstat(jfd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return j;
  std::string text(header_size, '\0');
  if (static_cast<uint64_t>(st.st_size) < header_size || !read_at(jfd, text, 0)) return j;
  const char* header = text.data();
  if (std::memcmp(header, spent_magic, 8) == 0) {
    j.state = journal_spent;
    return j;
  }
  bool offered = std::memcmp(header, offered_magic, 8) == 0;
  if (!offered && std::memcmp(header, live_magic, 8) != 0 && std::memcmp(header, handed_magic, 8) != 0) return j;
  uint64_t offset = get64(header + 8), old_size = get64(header + 16), sum = get64(header + 24);
  uint64_t name_size = get64(header + 32);
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  if (offset > old_size || name_size > largest_name || header_size + name_size > file_size) return j;
  // A live journal holds the old end, from offset to the old size; an
  // offer holds the new end, whatever its length: the rest of the journal.
  uint64_t end_size = offered ? file_size - header_size - name_size : old_size - offset;
  if (end_size > largest_end || header_size + name_size + end_size > static_cast<uint64_t>(st.st_size)) return j;
  std::string name(static_cast<size_t>(name_size), '\0'), end(static_cast<size_t>(end_size), '\0');
  if (!read_at(jfd, name, header_size) || !read_at(jfd, end, header_size + name_size)) return j;
  if (checksum(offset, old_size, name, end) != sum) return j;
  j.state = offered ? journal_offered : journal_live;
  j.offset = offset;
  j.old_size = old_size;
  j.name = name;
  j.end = end;
  return j;
}

// Puts old_end back at offset and cuts the file to old_size, flushed.
bool restore_end(int fd, uint64_t offset, uint64_t old_size, const std::string& old_end, const std::string& shown,
                 std::string& error) {
  if (!write_at(fd, old_end, offset) || ftruncate(fd, static_cast<off_t>(old_size)) != 0 || fsync(fd) != 0) {
    error = cause(shown + ": its old end cannot be put back");
    return false;
  }
  return true;
}

// A journal's mark is written over its first bytes, not flushed: a power
// cut that brings the live mark back only makes the next settle put the old
// end back, and the old end was whole. Spent follows a commit, whose new end
// was flushed before the mark changed.
bool write_mark(const std::string& journal_path, const char (&magic)[8], const char* what, std::string& error) {
  int jfd = open_host_file(journal_path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  bool ok = jfd >= 0 && write_at(jfd, std::string(magic, sizeof magic), 0);
  if (!ok) error = cause(journal_path + " cannot be marked " + what);
  if (jfd >= 0) close(jfd);
  return ok;
}

bool mark_spent(const std::string& journal_path, std::string& error) {
  return write_mark(journal_path, spent_magic, "spent", error);
}

// A journal cut short, or not ours, in our folder: away with it.
bool remove_journal(const std::string& journal_path, std::string& error) {
  if (unlink(journal_path.c_str()) != 0 && errno != ENOENT) {
    error = cause(journal_path + " cannot be removed");
    return false;
  }
  return true;
}

// Opens the journal for a new rewrite: made when missing (its name then
// made durable too), else a spent one of ours written over. Anything else
// under the name is refused: a live journal means a rewrite not settled, and
// a file that is not ours is never written through.
int open_journal_for_rewrite(const std::string& journal_path, bool& made, std::string& error) {
  made = false;
  int jfd = open_host_file(journal_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (jfd >= 0) {
    made = true;
    return jfd;
  }
  if (errno != EEXIST) {
    error = cause(journal_path);
    return -1;
  }
  jfd = open_host_file(journal_path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
  if (jfd < 0) {
    error = cause(journal_path);
    return -1;
  }
  journal_state state = read_journal(jfd).state;
  // An offer changed nothing, and one not taken by now never will be.
  if (state == journal_spent || state == journal_offered) return jfd;
  error = journal_path +
          (state == journal_live ? " holds an earlier rewrite not yet settled" : " is not a journal of ours");
  close(jfd);
  return -1;
}

}  // namespace

std::string end_journal_path(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
  return folder + journal_name;
}

bool end_journal_holds(const std::string& host_path) {
  int jfd = open_host_file(end_journal_path(host_path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (jfd < 0) return false;
  journal_contents j = read_journal(jfd);
  close(jfd);
  return j.state == journal_live && j.name == base_name(host_path);
}

bool begin_end_rewrite(const std::string& host_path, uint64_t offset, const std::string& new_end, end_rewrite& rewrite,
                       std::string& error) {
  rewrite = end_rewrite();
  int fd = open_host_file(host_path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = cause(host_path);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = host_path + " is not a regular file";
    close(fd);
    return false;
  }
  uint64_t old_size = static_cast<uint64_t>(st.st_size);
  if (offset > old_size || old_size - offset > largest_end) {
    error = host_path + ": the end to rewrite lies outside the file";
    close(fd);
    return false;
  }
  std::string old_end(old_size - offset, '\0');
  if (!read_at(fd, old_end, offset)) {
    error = cause(host_path + ": its end cannot be read");
    close(fd);
    return false;
  }
  std::string journal = journal_record(live_magic, offset, old_size, base_name(host_path), old_end);

  // The journal is durable before the file changes, and so is its name when
  // it was made now: otherwise a power cut could leave a half-written end
  // with no journal. Bytes of an earlier, longer journal after it are never
  // read: the fields say where this one ends.
  std::string journal_path = end_journal_path(host_path);
  bool made = false;
  int jfd = open_journal_for_rewrite(journal_path, made, error);
  if (jfd < 0) {
    close(fd);
    return false;
  }
  bool journaled = write_at(jfd, journal, 0) && (made ? fsync(jfd) : fdatasync(jfd)) == 0;
  if (!journaled) error = cause(journal_path + " cannot be written");
  close(jfd);
  if (!journaled || (made && !sync_folder(journal_path, error))) {
    std::string ignored;
    mark_spent(journal_path, ignored);
    close(fd);
    return false;
  }
  rewrite.fd = fd;
  rewrite.host_path = host_path;
  rewrite.journal_path = journal_path;
  rewrite.journal_made = made;
  if (!write_at(fd, new_end, offset) || ftruncate(fd, static_cast<off_t>(offset + new_end.size())) != 0) {
    error = cause(host_path + ": its new end cannot be written");
    std::string ignored;
    roll_back_end_rewrite(rewrite, ignored);
    return false;
  }
  return true;
}

// A journal this rewrite made goes with it, so a folder nobody prepared is
// left as it was; a prepared one stays for the next rewrite there.
bool commit_end_rewrite(end_rewrite& rewrite, std::string& error) {
  // The new end is durable before the journal is spent: a commit must never
  // leave an end that a power cut can tear with no journal to undo it.
  if (fsync(rewrite.fd) != 0) {
    error = cause(rewrite.host_path + ": its new end cannot be written");
    std::string ignored;
    roll_back_end_rewrite(rewrite, ignored);
    return false;
  }
  bool ok =
      rewrite.journal_made ? remove_journal(rewrite.journal_path, error) : mark_spent(rewrite.journal_path, error);
  if (rewrite.fd >= 0) close(rewrite.fd);
  rewrite = end_rewrite();
  return ok;
}

bool roll_back_end_rewrite(end_rewrite& rewrite, std::string& error) {
  bool ok = rewrite.fd >= 0 && settle_end_journal(rewrite.host_path, error) == settle_restored;
  if (ok && rewrite.journal_made) ok = remove_journal(rewrite.journal_path, error);
  if (rewrite.fd >= 0) close(rewrite.fd);
  rewrite = end_rewrite();
  return ok;
}

settle_outcome settle_end_journal(const std::string& host_path, std::string& error) {
  std::string journal_path = end_journal_path(host_path);
  int jfd = open_host_file(journal_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (jfd < 0) {
    if (errno == ENOENT) return settle_nothing;
    error = cause(journal_path);
    return settle_failed;
  }
  struct stat st;
  bool regular = fstat(jfd, &st) == 0 && S_ISREG(st.st_mode);
  journal_contents j = read_journal(jfd);
  close(jfd);
  if (!regular) {
    error = journal_path + " is not a journal of ours";
    return settle_failed;
  }
  if (j.state == journal_spent) return settle_nothing;
  // An offer never touched the file.
  if (j.state == journal_offered) return mark_spent(journal_path, error) ? settle_nothing : settle_failed;
  // Cut short while it was written: the file was not touched yet.
  if (j.state != journal_live) return remove_journal(journal_path, error) ? settle_nothing : settle_failed;
  // The folder's one journal is another file's.
  if (j.name != base_name(host_path)) return settle_nothing;
  int fd = open_host_file(host_path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // The file is gone (published, then deleted): nothing to put back.
    if (errno == ENOENT) return mark_spent(journal_path, error) ? settle_nothing : settle_failed;
    error = cause(host_path);
    return settle_failed;
  }
  bool restored = restore_end(fd, j.offset, j.old_size, j.end, host_path, error);
  close(fd);
  if (!restored || !mark_spent(journal_path, error)) return settle_failed;
  return settle_restored;
}

bool offer_end_rewrite(const std::string& host_path, uint64_t offset, const std::string& new_end, std::string& error) {
  int fd = open_host_file(host_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = cause(host_path);
    return false;
  }
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) {
    error = host_path + " is not a regular file";
    return false;
  }
  uint64_t old_size = static_cast<uint64_t>(st.st_size);
  if (offset > old_size || new_end.size() > largest_end) {
    error = host_path + ": the end to rewrite lies outside the file";
    return false;
  }
  std::string journal = journal_record(offered_magic, offset, old_size, base_name(host_path), new_end);
  // Nothing is flushed: an offer lost to a power cut leaves the file as it
  // was, which the offer never changed.
  std::string journal_path = end_journal_path(host_path);
  bool made = false;
  int jfd = open_journal_for_rewrite(journal_path, made, error);
  if (jfd < 0) return false;
  // The offer's length tells where its new end stops.
  bool ok = write_at(jfd, journal, 0) && ftruncate(jfd, static_cast<off_t>(journal.size())) == 0;
  if (!ok) error = cause(journal_path + " cannot be written");
  close(jfd);
  return ok;
}

bool rewrite_end(const std::string& host_path, uint64_t offset, const std::string& new_end, std::string& error) {
  end_rewrite rewrite;
  return begin_end_rewrite(host_path, offset, new_end, rewrite, error) && commit_end_rewrite(rewrite, error);
}

bool replace_end(const std::string& host_path, uint64_t offset, const std::string& new_end, std::string& error) {
  return is_pinned_upload(host_path) ? offer_end_rewrite(host_path, offset, new_end, error)
                                     : rewrite_end(host_path, offset, new_end, error);
}

bool take_offered_end(const std::string& host_path, uint64_t& offset, uint64_t& old_size, std::string& new_end) {
  std::string journal_path = end_journal_path(host_path);
  int jfd = open_host_file(journal_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (jfd < 0) return false;
  journal_contents j = read_journal(jfd);
  close(jfd);
  if (j.state != journal_offered || j.name != base_name(host_path)) return false;
  std::string ignored;
  if (!mark_spent(journal_path, ignored)) return false;
  offset = j.offset;
  old_size = j.old_size;
  new_end = j.end;
  return true;
}

void discard_end_journal(const std::string& folder_host) {
  std::string journal_path = folder_host + "/" + journal_name;
  int jfd = open_host_file(journal_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (jfd < 0) return;
  journal_state state = read_journal(jfd).state;
  close(jfd);
  if (state == journal_spent) unlink(journal_path.c_str());
}
