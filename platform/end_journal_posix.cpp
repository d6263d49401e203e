#include "platform/end_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/host_path.h"

namespace {

// Magic, offset, old size, checksum; then the old end's bytes.
constexpr char journal_magic[8] = {'V', 'O', 'R', 'K', 'E', 'J', '0', '1'};
constexpr size_t header_size = 32;
// An end is a comment and its record: far below this. A larger journal is
// not one of ours.
constexpr uint64_t largest_end = 16u << 20;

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
uint64_t checksum(uint64_t offset, uint64_t old_size, const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>((offset >> (8 * i)) & 0xFF));
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>((old_size >> (8 * i)) & 0xFF));
  for (char c : bytes) mix(static_cast<unsigned char>(c));
  return h;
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

// A journal's contents: false when it is not a whole one.
bool parse_journal(const std::string& text, uint64_t& offset, uint64_t& old_size, std::string& old_end) {
  if (text.size() < header_size || std::memcmp(text.data(), journal_magic, 8) != 0) return false;
  offset = get64(text.data() + 8);
  old_size = get64(text.data() + 16);
  if (offset > old_size || old_size - offset != text.size() - header_size) return false;
  old_end = text.substr(header_size);
  return checksum(offset, old_size, old_end) == get64(text.data() + 24);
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

// The removal is not flushed: a power cut that brings the journal back only
// makes the next settle put the old end back, and the old end was whole
// (after a commit the new end was flushed before the journal went).
bool remove_journal(const std::string& journal_path, std::string& error) {
  if (unlink(journal_path.c_str()) != 0 && errno != ENOENT) {
    error = cause(journal_path + " cannot be removed");
    return false;
  }
  return true;
}

}  // namespace

std::string end_journal_path(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
  return folder + ".vorkelt-end-" + host_path.substr(slash == std::string::npos ? 0 : slash + 1);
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
  std::string journal(journal_magic, sizeof journal_magic);
  put64(journal, offset);
  put64(journal, old_size);
  put64(journal, checksum(offset, old_size, old_end));
  journal += old_end;

  // The journal is durable, its name included, before the file changes:
  // otherwise a power cut could leave a half-written end with no journal.
  std::string journal_path = end_journal_path(host_path);
  int jfd = open_host_file(journal_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (jfd < 0) {
    error = cause(journal_path);
    close(fd);
    return false;
  }
  bool journaled = write_at(jfd, journal, 0) && fsync(jfd) == 0;
  if (!journaled) error = cause(journal_path + " cannot be written");
  close(jfd);
  if (!journaled || !sync_folder(journal_path, error)) {
    unlink(journal_path.c_str());
    close(fd);
    return false;
  }
  rewrite.fd = fd;
  rewrite.host_path = host_path;
  rewrite.journal_path = journal_path;
  // The new end is durable before the journal may go: a commit must never
  // leave an end that a power cut can tear with no journal to undo it.
  if (!write_at(fd, new_end, offset) || ftruncate(fd, static_cast<off_t>(offset + new_end.size())) != 0 ||
      fsync(fd) != 0) {
    error = cause(host_path + ": its new end cannot be written");
    std::string ignored;
    roll_back_end_rewrite(rewrite, ignored);
    return false;
  }
  return true;
}

bool commit_end_rewrite(end_rewrite& rewrite, std::string& error) {
  bool ok = remove_journal(rewrite.journal_path, error);
  if (rewrite.fd >= 0) close(rewrite.fd);
  rewrite = end_rewrite();
  return ok;
}

bool roll_back_end_rewrite(end_rewrite& rewrite, std::string& error) {
  bool ok = rewrite.fd >= 0 && settle_end_journal(rewrite.host_path, error) == settle_restored;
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
  std::string text;
  bool readable =
      fstat(jfd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= largest_end + header_size;
  if (readable) {
    text.resize(static_cast<size_t>(st.st_size));
    readable = read_at(jfd, text, 0);
  }
  close(jfd);
  if (!readable) {
    error = journal_path + " is not a journal of ours";
    return settle_failed;
  }
  uint64_t offset = 0, old_size = 0;
  std::string old_end;
  if (!parse_journal(text, offset, old_size, old_end)) {
    // Cut short while it was written: the file was not touched yet.
    return remove_journal(journal_path, error) ? settle_nothing : settle_failed;
  }
  int fd = open_host_file(host_path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // The file is gone (published, then deleted): nothing to put back.
    if (errno == ENOENT) return remove_journal(journal_path, error) ? settle_nothing : settle_failed;
    error = cause(host_path);
    return settle_failed;
  }
  bool restored = restore_end(fd, offset, old_size, old_end, host_path, error);
  close(fd);
  if (!restored || !remove_journal(journal_path, error)) return settle_failed;
  return settle_restored;
}
