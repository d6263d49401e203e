/*
 * Walks an LZH archive header by header and decides whether its bytes are fully accounted for.
 * walk_lha_headers looks at the byte at the current position: zero ends the archive, anything else
 * is handed to walker::member, which checks one member, records it and moves the position past its
 * data. The first fault ends the walk and becomes the verdict's reason; intact is set only after
 * the bytes behind the end byte have passed too. Reads go through read_archive_bytes, which serves
 * a memory buffer and an open file alike.
 */
#include "tools/standin/lha_headers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/standin/upload_text.h"

// Only the pointer is kept, so the buffer must outlive the returned value.
archive_bytes bytes_of_buffer(const void* data, size_t size) {
  archive_bytes b;
  b.data = static_cast<const unsigned char*>(data);
  b.size = size;
  return b;
}

// O_NOFOLLOW refuses a symbolic link as the last component, and fstat looks at the opened
// descriptor, so the check and the later reads concern the same file. On success the caller has to
// end with close_archive_bytes.
bool open_archive_bytes(const std::string& host_path, archive_bytes& bytes, std::string& error) {
  bytes = archive_bytes();
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "open(" + host_path + "): " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = host_path + ": not a regular file";
    close(fd);
    return false;
  }
  bytes.fd = fd;
  bytes.size = static_cast<uint64_t>(st.st_size);
  return true;
}

void close_archive_bytes(archive_bytes& bytes) {
  if (bytes.fd >= 0) close(bytes.fd);
  bytes = archive_bytes();
}

// Returns fewer than n bytes at the end of the data or on a read error, so callers compare the
// count: 26 bytes asked for at offset 90 of 100 give 10.
size_t read_archive_bytes(const archive_bytes& bytes, uint64_t offset, void* buffer, size_t n) {
  if (offset >= bytes.size) return 0;
  // Subtracting from size cannot wrap, as offset is already known to be smaller; offset + n could.
  if (n > bytes.size - offset) n = static_cast<size_t>(bytes.size - offset);
  if (bytes.fd < 0) {
    std::memcpy(buffer, bytes.data + offset, n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    // pread takes an explicit offset, so reads do not depend on a shared file position. The loop
    // collects short reads until n bytes are there.
    ssize_t got = pread(bytes.fd, static_cast<char*>(buffer) + done, n - done,
                        static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// Works from the low bit up with the reflected polynomial 0xA001 and no final inversion. Passing
// an earlier result as crc continues it over further data.
uint16_t crc16_arc(const void* data, size_t n, uint16_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// A backslash in the name is copied unchanged, so the result is for messages and cannot be turned
// back reliably.
std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Splits at both separators and reports a part of two or more characters made only of dots and
// blanks. "SUB/.. /A" is reported, "SUB/./A" is not, and an empty name is not either.
bool is_traversal_name(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    // DOS drops trailing dots and blanks, so ".. " and "..." climb as well.
    size_t keep = part.find_last_not_of(". ");
    if (!part.empty() && keep == std::string::npos && part.size() >= 2) return true;
    start = end + 1;
  }
  return false;
}

namespace {

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before it is shifted, so a high top byte does not overflow a signed int.
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The methods lhasa decodes (and the directory entry).
bool known_method(const std::string& m) {
  static const char* const methods[] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lh6-",
                                        "-lh7-", "-lhd-", "-lz4-", "-lz5-", "-lzs-", "-pm0-", "-pm1-",
                                        "-pm2-"};
  for (const char* k : methods)
    if (m == k) return true;
  return false;
}

bool stored_method(const std::string& m) { return m == "-lh0-" || m == "-lz4-" || m == "-pm0-"; }

// Backslash and 0xFF both serve as separators in these headers; turning them into '/' leaves one
// form to compare.
std::string dos_name(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  for (char& c : s)
    if (c == '\\' || static_cast<unsigned char>(c) == 0xFF) c = '/';
  return s;
}

std::string at_text(uint64_t offset) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " at offset %llu", static_cast<unsigned long long>(offset));
  return buf;
}

// Holds references to the caller's bytes and verdict, so it lives no longer than the walk. fail
// stores the reason and returns false, which lets each check leave with a single return.
struct walker {
  const archive_bytes& bytes;
  lha_verdict& v;
  std::string fault;

  bool fail(const std::string& why) {
    fault = why;
    return false;
  }

  // One extended header chain; `pos` is where the first extended header
  // begins and `next` its size. Level 1 and 2 share the layout: type byte,
  // data, then the size of the next one. Sets dir and file name parts and,
  // when a common header carries it, the header CRC position.
  bool walk_extended(uint64_t& pos, uint32_t next, uint64_t limit, std::string& dir, std::string& file,
                     bool& have_file, uint64_t& crc_pos, uint64_t& total, int& unix_mode) {
    int count = 0;
    bool have_dir = false;
    while (next != 0) {
      // The size covers the type byte, the data and the two bytes that give the next size, so 3 is
      // a header with no data.
      if (next < 3) return fail("extended header too short" + at_text(pos));
      // For level 1 the bound is the end of the file, for level 2 the end of the member's header.
      if (pos + next > limit) return fail("extended header overruns its bound" + at_text(pos));
      if (++count > 4096) return fail("too many extended headers" + at_text(pos));
      std::vector<unsigned char> ext(next);
      if (read_archive_bytes(bytes, pos, ext.data(), next) != next) return fail("cut inside an extended header" + at_text(pos));
      unsigned char type = ext[0];
      size_t dlen = next - 3;
      // The CRC follows the type byte. Zero can stand for "no CRC" because an extended header
      // never begins at offset 0.
      if (type == 0x00 && dlen >= 2) crc_pos = pos + 1;
      // Readers differ on which of two name headers counts, so a member
      // may carry one of each kind only.
      if ((type == 0x01 && have_file) || (type == 0x02 && have_dir))
        return fail("a second " + std::string(type == 0x01 ? "file" : "directory") + " name header" + at_text(pos));
      if (type == 0x01) {
        file = dos_name(ext.data() + 1, dlen);
        have_file = true;
      }
      if (type == 0x50 && dlen >= 2) unix_mode = get16(ext.data() + 1);
      if (type == 0x02) {
        have_dir = true;
        dir = dos_name(ext.data() + 1, dlen);
        // The slash is added so that the caller can join directory and file name directly.
        if (!dir.empty() && dir.back() != '/') dir += '/';
      }
      total += next;
      pos += next;
      // The last two bytes of this header give the size of the next one; zero ends the chain.
      next = get16(ext.data() + next - 2);
    }
    return true;
  }

  // Reads the member at pos; on success pos is the next member.
  bool member(uint64_t& pos) {
    unsigned char head[26];
    size_t got = read_archive_bytes(bytes, pos, head, sizeof head);
    // 22 bytes reach up to the level and the name length, enough for the first checks; level 2
    // needs 26 and tests for that itself.
    if (got < 22) return fail("cut inside a member header" + at_text(pos));
    int level = head[20];
    lha_member m;
    m.header_offset = pos;
    m.level = level;
    m.method.assign(reinterpret_cast<const char*>(head + 2), 5);
    if (m.method[0] != '-' || m.method[4] != '-') return fail("no member header" + at_text(pos));
    if (!known_method(m.method)) return fail("unknown method " + printable(m.method) + at_text(pos));
    m.original_size = get32(head + 11);

    if (level == 0 || level == 1) {
      uint32_t h = head[0];  // header length less the first two bytes
      uint32_t n = head[21];
      // What follows the first two bytes is 20 fixed bytes, the name and the 2-byte data CRC;
      // level 1 adds an OS byte and the first extended size. For "A.COM" (n = 5) that makes 27 or
      // 30.
      uint32_t minimum = (level == 0) ? 22 + n : 25 + n;
      if (h < minimum) return fail("header length too short" + at_text(pos));
      std::vector<unsigned char> base(2 + h);
      if (read_archive_bytes(bytes, pos, base.data(), base.size()) != base.size()) return fail("cut inside a member header" + at_text(pos));
      // The checksum leaves out the first two bytes, the header length and the sum itself.
      unsigned sum = 0;
      for (uint32_t i = 2; i < 2 + h; ++i) sum += base[i];
      if ((sum & 0xFF) != base[1]) return fail("header checksum mismatch" + at_text(pos));
      std::string file = dos_name(base.data() + 22, n);
      m.header_name = file;
      // A level-0 header may carry a Unix extension after the data CRC: 'U',
      // a version byte, the time (4) and the mode (2).
      if (level == 0 && h + 2 >= 32 + n && base[24 + n] == 'U') m.unix_mode = get16(base.data() + 30 + n);
      std::string dir;
      uint64_t skip = get32(base.data() + 7);
      uint64_t after = pos + 2 + h;
      if (level == 1) {
        // base holds 2 + h bytes, so offset h is its last two: the size of the first extended
        // header.
        uint32_t next = get16(base.data() + h);
        bool have_file = false;
        uint64_t crc_pos = 0, total = 0;
        uint64_t ext_pos = after;
        if (!walk_extended(ext_pos, next, bytes.size, dir, file, have_file, crc_pos, total, m.unix_mode)) return false;
        // The level-1 size field counts the extended headers too.
        if (total > skip) return fail("extended headers larger than the member" + at_text(pos));
        after = ext_pos;
        // What remains is the data alone: a field of 113 with 13 bytes of extended headers leaves
        // 100.
        skip -= total;
      }
      m.name = dir + file;
      m.data_offset = after;
      m.compressed_size = skip;
    } else if (level == 2) {
      if (got < 26) return fail("cut inside a member header" + at_text(pos));
      uint32_t h = get16(head);
      if (h < 26) return fail("header length too short" + at_text(pos));
      std::string dir, file;
      bool have_file = false;
      uint64_t crc_pos = 0, total = 0;
      uint64_t ext_pos = pos + 26;
      if (!walk_extended(ext_pos, get16(head + 24), pos + h, dir, file, have_file, crc_pos, total, m.unix_mode))
        return false;
      // One padding byte keeps a header size's low byte from reading as the end byte.
      if (ext_pos != pos + h && ext_pos + 1 != pos + h) return fail("header length disagrees with its extended headers" + at_text(pos));
      // The stored CRC was taken with its own field at zero, so the field is cleared in the copy
      // before computing. A header without a CRC is accepted.
      if (crc_pos != 0) {
        std::vector<unsigned char> all(h);
        if (read_archive_bytes(bytes, pos, all.data(), h) != h) return fail("cut inside a member header" + at_text(pos));
        size_t at = static_cast<size_t>(crc_pos - pos);
        uint16_t stored = get16(all.data() + at);
        all[at] = 0;
        all[at + 1] = 0;
        if (crc16_arc(all.data(), all.size()) != stored) return fail("header CRC mismatch" + at_text(pos));
      }
      m.name = dir + file;
      // Counted from the header length, not from ext_pos, which stops one byte short when there is
      // a padding byte.
      m.data_offset = pos + h;
      m.compressed_size = get32(head + 7);
    } else {
      return fail("unsupported header level " + std::to_string(level) + at_text(pos));
    }

    // The mask 0170000 keeps the file type bits, and 0120000 is a symbolic link. A negative mode
    // means the header gave none.
    m.is_link = m.unix_mode >= 0 && (m.unix_mode & 0170000) == 0120000;
    if (m.is_link) v.has_link = true;
    if (m.method == "-lhd-") {
      if (m.compressed_size != 0) return fail("directory entry with data" + at_text(pos));
    } else if (stored_method(m.method) && m.compressed_size != m.original_size) {
      return fail("stored member sizes differ" + at_text(pos));
    }
    if (m.data_offset + m.compressed_size > bytes.size)
      return fail("member " + printable(m.name) + " runs past the end of the file (cut inside its data)");
    // Reached only when the checks have passed, so the totals and the list cover whole members.
    // After a later fault the verdict still holds those read before it.
    pos = m.data_offset + m.compressed_size;
    v.total_original += m.original_size;
    v.total_compressed += m.compressed_size;
    v.members.push_back(m);
    return true;
  }
};

}  // namespace

lha_verdict walk_lha_headers(const archive_bytes& bytes) {
  lha_verdict v;
  walker w{bytes, v, {}};
  if (bytes.size == 0) {
    v.reason = "empty file";
    return v;
  }
  uint64_t pos = 0;
  while (true) {
    unsigned char first = 0;
    if (read_archive_bytes(bytes, pos, &first, 1) != 1) {
      // Running out of bytes at offset 0 means nothing was readable; after at least one member it
      // means the archive lacks its closing zero.
      v.reason = v.members.empty() ? "not an LZH archive" : "end byte missing (cut at a member boundary)";
      return v;
    }
    if (first == 0) break;
    if (!w.member(pos)) {
      // Only a fault in the very first member suggests another kind of file; later ones are
      // reported as they are.
      v.reason = (v.members.empty() && pos == 0 ? "not an LZH archive: " : "") + w.fault;
      return v;
    }
  }
  v.end_offset = pos;
  // Only what a file transfer adds may follow: anything else is bytes no
  // reader of the archive accounts for.
  uint64_t after = bytes.size - (pos + 1);
  unsigned char tail[transfer_padding_limit];
  // after counts the bytes behind the end byte: in a file of 200 bytes with the end byte at 150 it
  // is 49. A tail as long as the buffer or longer is refused without being read.
  size_t got = after < sizeof tail ? read_archive_bytes(bytes, pos + 1, tail, static_cast<size_t>(after)) : 0;
  if (after >= sizeof tail || got != after || !is_transfer_padding(tail, got)) {
    v.reason = std::to_string(after) + " bytes after the end byte" + at_text(pos + 1) + " are not transfer padding";
    return v;
  }
  // A file that begins with the end byte gets through the loop without a member, and must not
  // count as intact.
  if (v.members.empty()) {
    v.reason = "archive holds no members";
    return v;
  }
  v.intact = true;
  return v;
}
