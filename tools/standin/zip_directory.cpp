/*
 * Reads a zip archive's end record and central directory without unpacking any member, and reads
 * or replaces the archive comment. The file and memory entry points each set up a byte_source and
 * pass it to walk, which locates the end record near the end of the archive, checks its fields and
 * then steps through the central directory it points to. Both comment functions run that walk
 * first and cut the bytes at the offsets it found, so an archive the walk refuses has its comment
 * neither read nor replaced. No state is kept between calls.
 */
#include "tools/standin/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The fixed part of the end record, signature included and comment excluded.
constexpr uint64_t end_record_size = 22;
// The fixed part of a central directory entry; its name, extra field and comment follow in that
// order.
constexpr uint64_t central_header_size = 46;

// Bytes of the archive, from a file or from memory.
struct byte_source {
  int fd = -1;
  // Not owned. When set, it is read instead of fd, and it must outlive the source.
  const std::vector<unsigned char>* bytes = nullptr;
  uint64_t size = 0;

  bool read(uint64_t offset, uint64_t length, std::vector<unsigned char>& out) const {
    // Compared by subtraction so that a huge length cannot wrap the sum: with size 100, offset 90
    // and length 20, 20 is more than the 10 bytes left and the read is refused.
    if (offset > size || length > size - offset) return false;
    out.resize(length);
    if (bytes != nullptr) {
      if (length > 0) std::memcpy(out.data(), bytes->data() + offset, length);
      return true;
    }
    // pread may return fewer bytes than asked, so it is repeated until length is reached. A return
    // of 0 means the file ended earlier than size says, and counts as a failure.
    uint64_t done = 0;
    while (done < length) {
      ssize_t n = pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<uint64_t>(n);
    }
    return true;
  }
};

// Zip fields are little-endian; building them byte by byte works at any alignment and on any host
// byte order.
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Clears dir first, then fills it as checks pass. On false, dir may hold the fields read so far,
// so callers should use it only after true.
bool walk(const byte_source& source, const std::string& shown, zip_directory& dir, std::string& reason) {
  dir = zip_directory();
  dir.file_size = source.size;
  if (source.size < end_record_size) {
    reason = shown + " is too short to be a zip archive";
    return false;
  }
  // The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557
  // bytes before the end of the archive.
  uint64_t tail_length = std::min<uint64_t>(source.size, end_record_size + 65535);
  uint64_t tail_start = source.size - tail_length;
  std::vector<unsigned char> tail;
  if (!source.read(tail_start, tail_length, tail)) {
    reason = shown + " cannot be read";
    return false;
  }
  int64_t exact = -1, fitting = -1;
  // Searches backwards, starting where a whole 22-byte record still fits, so reading the length at
  // p + 20 stays inside tail. An exact match ends the search; fitting keeps the first candidate
  // met, which is the last one in the file.
  for (int64_t i = static_cast<int64_t>(tail_length - end_record_size); i >= 0; --i) {
    const unsigned char* p = tail.data() + i;
    if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
    // In a 30-byte tail, a record at 3 with a 5-byte comment ends at 3 + 22 + 5 = 30 and is exact.
    // With a 2-byte comment it ends at 27 and is only fitting.
    uint64_t end = static_cast<uint64_t>(i) + end_record_size + u16(p + 20);
    if (end == tail_length) {
      exact = i;
      break;
    }
    if (end < tail_length && fitting < 0) fitting = i;
  }
  int64_t found = exact >= 0 ? exact : fitting;
  if (found < 0) {
    reason = shown + " has no zip end record (not a zip archive, or cut short)";
    return false;
  }
  const unsigned char* e = tail.data() + found;
  dir.end_record_offset = tail_start + static_cast<uint64_t>(found);
  dir.comment_length = u16(e + 20);
  uint16_t disk = u16(e + 4), cd_disk = u16(e + 6), here = u16(e + 8), total = u16(e + 10);
  uint32_t cd_size = u32(e + 12), cd_offset = u32(e + 16);
  // A zip64 locator is 20 bytes long and sits directly before the end record; with fewer bytes in
  // front there is no room for one.
  if (dir.end_record_offset >= 20) {
    std::vector<unsigned char> locator;
    if (source.read(dir.end_record_offset - 20, 4, locator) && locator[0] == 'P' && locator[1] == 'K' &&
        locator[2] == 6 && locator[3] == 7) {
      reason = shown + " is a zip64 archive, which is not accepted";
      return false;
    }
  }
  if (total == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu) {
    reason = shown + " is a zip64 archive, which is not accepted";
    return false;
  }
  if (disk != 0 || cd_disk != 0 || here != total) {
    reason = shown + " is one part of a multi-disk zip archive";
    return false;
  }
  // Added in 64 bits, because offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
  // pass. The check also keeps the buffer read below no larger than the archive.
  if (static_cast<uint64_t>(cd_offset) + cd_size > dir.end_record_offset) {
    reason = shown + ": its central directory lies outside the file";
    return false;
  }
  std::vector<unsigned char> cd;
  if (!source.read(cd_offset, cd_size, cd)) {
    reason = shown + " cannot be read";
    return false;
  }
  uint64_t pos = 0;
  for (uint32_t n = 0; n < total; ++n) {
    if (pos + central_header_size > cd.size()) {
      reason = shown + ": its central directory ends before member " + std::to_string(n + 1);
      return false;
    }
    const unsigned char* h = cd.data() + pos;
    if (h[0] != 'P' || h[1] != 'K' || h[2] != 1 || h[3] != 2) {
      reason = shown + ": central directory entry " + std::to_string(n + 1) + " is damaged";
      return false;
    }
    uint16_t flags = u16(h + 8);
    uint32_t compressed = u32(h + 20), original = u32(h + 24);
    uint16_t name_length = u16(h + 28), extra_length = u16(h + 30), comment_length = u16(h + 32);
    uint32_t local_offset = u32(h + 42);
    if (compressed == 0xFFFFFFFFu || original == 0xFFFFFFFFu || local_offset == 0xFFFFFFFFu) {
      reason = shown + " is a zip64 archive, which is not accepted";
      return false;
    }
    // The three variable lengths decide where the next entry begins: an 8-byte name with no extra
    // field or comment gives 46 + 8 = 54. The name may be copied only after the check that the
    // whole entry fits.
    uint64_t entry_size = central_header_size + name_length + extra_length + comment_length;
    if (pos + entry_size > cd.size()) {
      reason = shown + ": central directory entry " + std::to_string(n + 1) + " is cut short";
      return false;
    }
    // Member data comes before the central directory, so a local header at or past its start is
    // refused.
    if (local_offset >= cd_offset) {
      reason = shown + ": member " + std::to_string(n + 1) + " points outside the archive's data";
      return false;
    }
    if (flags & 1) dir.any_encrypted = true;
    dir.names.emplace_back(reinterpret_cast<const char*>(h + central_header_size), name_length);
    // Made on Unix (host 3): the high half of the external attributes is
    // the mode, and a link there is what the extracting system would create.
    uint32_t unix_mode = u32(h + 38) >> 16;
    if (h[5] == 3 && (unix_mode & 0170000) == 0120000 && dir.first_link.empty()) dir.first_link = dir.names.back();
    // Sums the sizes the entries declare, not measured ones. Fewer than 65535 entries of under 4
    // GiB each cannot overflow 64 bits.
    dir.total_original += original;
    pos += entry_size;
  }
  dir.entries = total;
  return true;
}

}  // namespace

bool read_zip_directory(const std::string& host_path, const std::string& shown_name, zip_directory& dir,
                        std::string& reason) {
  byte_source source;
  source.fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd < 0) {
    reason = shown_name + " cannot be read: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // Examines the open descriptor rather than the path, so the size and the bytes read later belong
  // to the same file even if the path is replaced meanwhile.
  if (fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(source.fd);
    reason = shown_name + " is not an ordinary file";
    return false;
  }
  source.size = static_cast<uint64_t>(st.st_size);
  bool ok = walk(source, shown_name, dir, reason);
  close(source.fd);
  return ok;
}

bool read_zip_directory_bytes(const std::vector<unsigned char>& bytes, const std::string& shown_name,
                              zip_directory& dir, std::string& reason) {
  byte_source source;
  source.bytes = &bytes;
  source.size = bytes.size();
  return walk(source, shown_name, dir, reason);
}

// result must be a different vector from archive and comment, because it is overwritten while both
// are still being read.
bool replace_zip_comment(const std::vector<unsigned char>& archive, const std::vector<unsigned char>& comment,
                         const std::string& shown_name, std::vector<unsigned char>& result, std::string& reason) {
  if (comment.size() > 65535) {
    reason = "the comment holds " + std::to_string(comment.size()) + " bytes, more than a zip comment can";
    return false;
  }
  zip_directory dir;
  if (!read_zip_directory_bytes(archive, shown_name, dir, reason)) return false;
  // The comment length is the last field of the end record. Everything before it is copied
  // unchanged, so the offsets stored in the archive stay valid.
  uint64_t length_at = dir.end_record_offset + 20;
  result.assign(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length_at));
  // Low byte first: a 300-byte comment is written as 0x2C, 0x01.
  result.push_back(static_cast<unsigned char>(comment.size() & 0xFF));
  result.push_back(static_cast<unsigned char>(comment.size() >> 8));
  result.insert(result.end(), comment.begin(), comment.end());
  return true;
}

bool read_zip_comment(const std::vector<unsigned char>& archive, std::vector<unsigned char>& comment) {
  zip_directory dir;
  std::string reason;
  if (!read_zip_directory_bytes(archive, "archive", dir, reason)) return false;
  // The walk accepts only an end record whose comment fits in the archive, so this range stays
  // within it. On false, comment is left as it was.
  uint64_t start = dir.end_record_offset + end_record_size;
  comment.assign(archive.begin() + static_cast<std::ptrdiff_t>(start),
                 archive.begin() + static_cast<std::ptrdiff_t>(start + dir.comment_length));
  return true;
}
