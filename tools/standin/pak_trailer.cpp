/*
 * Walks an ARC archive header by header to its end marker, checks what lies behind it, and
 * rewrites the PAK comment there. walk_arc_headers gathers the members, the end marker's offset
 * and the PAK records in one arc_verdict, from which the comment is read and a new trailer built.
 * write_pak_comment joins the two: it cuts the file just after the end marker and appends the new
 * trailer.
 */
#include "tools/standin/pak_trailer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The casts come before the shifts: p[3] promoted to int and shifted by 24 would overflow from
// 0x80 up.
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string at_text(uint64_t offset) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " at offset %llu", static_cast<unsigned long long>(offset));
  return buf;
}

// PAK records are small; anything longer is not a trailer we wrote or read.
const uint32_t record_limit = 1u << 20;

// Reads PAK records from pos; true when they close with FE 00, leaving pos
// after it.
bool read_records(const archive_bytes& bytes, uint64_t& pos, std::vector<pak_record>& records) {
  // at and found are working copies, so a failure leaves pos and records as they were and the
  // caller can try the other trailer forms.
  uint64_t at = pos;
  std::vector<pak_record> found;
  while (true) {
    unsigned char head[8];
    size_t got = read_archive_bytes(bytes, at, head, sizeof head);
    // Two bytes are enough here, as the closing FE 00 may be the last of the file; a record needs
    // the full 8-byte head.
    if (got < 2 || head[0] != 0xFE) return false;
    if (head[1] == 0) {
      pos = at + 2;
      records = found;
      return true;
    }
    if (got < 8) return false;
    uint32_t len = get32(head + 4);
    // Checked before resize, so a length field of 0xFFFFFFFF ends the parse instead of asking for
    // 4 GiB.
    if (len > record_limit || at + 8 + len > bytes.size) return false;
    pak_record r;
    r.type = head[1];
    r.member = get16(head + 2);
    r.bytes.resize(len);
    if (len != 0 && read_archive_bytes(bytes, at + 8, r.bytes.data(), len) != len) return false;
    found.push_back(r);
    at += 8 + len;
  }
}

// True when [from, size) holds only XMODEM padding.
bool only_padding(const archive_bytes& bytes, uint64_t from, uint64_t& bad) {
  for (uint64_t at = from; at < bytes.size;) {
    unsigned char block[4096];
    size_t got = read_archive_bytes(bytes, at, block, sizeof block);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (block[i] != 0x00 && block[i] != 0x1A) {
        bad = at + i;
        return false;
      }
    }
    at += got;
  }
  return true;
}

// The older comment block ends with the big-endian signature 50 4B AA 55
// and the position of its descriptor, which lies after the end marker.
bool old_comment_block(const archive_bytes& bytes, uint64_t after_end) {
  if (bytes.size < after_end + 8) return false;
  unsigned char tail[8];
  if (read_archive_bytes(bytes, bytes.size - 8, tail, 8) != 8) return false;
  if (!(tail[0] == 0x50 && tail[1] == 0x4B && tail[2] == 0xAA && tail[3] == 0x55)) return false;
  uint64_t descriptor = get32(tail + 4);
  // With after_end 100 and a size of 200 the descriptor may lie from 100 to 191, ahead of the 8
  // bytes just read.
  return descriptor >= after_end && descriptor < bytes.size - 8;
}

}  // namespace

const char* arc_method_name(int method) {
  switch (method) {
    case 1:
    case 2: return "stored";
    case 3: return "packed";
    case 4: return "squeezed";
    case 5:
    case 6:
    case 7:
    case 8: return "crunched";
    case 9: return "squashed";
    case 10: return "crushed";
    case 11: return "distilled";
    default: return "unknown";
  }
}

arc_verdict walk_arc_headers(const archive_bytes& bytes) {
  arc_verdict v;
  if (bytes.size == 0) {
    v.reason = "empty file";
    return v;
  }
  std::string pak_reason;
  uint64_t pos = 0;
  while (true) {
    unsigned char head[29];
    // Near the end of the file the read may return fewer than 29 bytes, as it does for a closing
    // 2-byte end marker, so each check below asks only for the bytes it needs.
    size_t got = read_archive_bytes(bytes, pos, head, sizeof head);
    if (got == 0) {
      v.reason = v.members.empty() ? "not an ARC archive" : "end marker missing (cut at a member boundary)";
      return v;
    }
    if (head[0] != 0x1A) {
      v.reason = (pos == 0 ? "not an ARC archive: no member header" : "bad member header") + at_text(pos);
      return v;
    }
    if (got < 2) {
      v.reason = "cut inside the end marker" + at_text(pos);
      return v;
    }
    int method = head[1];
    if (method == 0) break;
    if (method > 11) {
      v.reason = "unknown method " + std::to_string(method) + at_text(pos);
      return v;
    }
    size_t header_size = (method == 1) ? 25 : 29;
    if (got < header_size) {
      v.reason = "cut inside a member header" + at_text(pos);
      return v;
    }
    const unsigned char* name = head + 2;
    size_t name_len = 0;
    while (name_len < 13 && name[name_len] != 0) ++name_len;
    // The field holds 13 bytes with its closing zero, so a name has 1 to 12 characters; 13 without
    // a zero means the name has no end.
    if (name_len == 13 || name_len == 0) {
      v.reason = "bad member name" + at_text(pos);
      return v;
    }
    arc_member m;
    m.name.assign(reinterpret_cast<const char*>(name), name_len);
    m.method = method;
    m.header_offset = pos;
    m.compressed_size = get32(head + 15);
    m.original_size = (method == 1) ? m.compressed_size : get32(head + 25);
    if ((method == 1 || method == 2) && m.compressed_size != m.original_size) {
      v.reason = "stored member " + printable(m.name) + " sizes differ";
      return v;
    }
    // The sum is made in 64 bits, so a 32-bit size cannot wrap it. A method 1 member at offset 0
    // with 3 bytes of data gives 0 + 25 + 3 = 28.
    uint64_t next = pos + header_size + m.compressed_size;
    if (next > bytes.size) {
      v.reason = "member " + printable(m.name) + " runs past the end of the file (cut inside its data)";
      return v;
    }
    // Remembered rather than returned, so damage further on is reported ahead of an undecodable
    // method; the first such member is the one named.
    if ((method == 10 || method == 11) && pak_reason.empty()) {
      pak_reason = "member " + printable(m.name) + " is " + arc_method_name(method) + " (PAK method " +
                   std::to_string(method) + "), which no Linux tool decodes";
    }
    v.members.push_back(m);
    v.total_original += m.original_size;
    v.total_compressed += m.compressed_size;
    pos = next;
  }
  v.end_marker = pos;
  uint64_t after = pos + 2;
  if (after < bytes.size) {
    uint64_t rec_pos = after;
    uint64_t bad = 0;
    if (read_records(bytes, rec_pos, v.records)) {
      v.has_pak_records = true;
      if (!only_padding(bytes, rec_pos, bad)) {
        v.reason = "unexpected bytes after the PAK records" + at_text(bad);
        return v;
      }
    } else if (!old_comment_block(bytes, after) && !only_padding(bytes, after, bad)) {
      v.reason = "unexpected bytes after the end marker" + at_text(bad);
      return v;
    }
  }
  if (v.members.empty()) {
    v.reason = "archive holds no members";
    return v;
  }
  if (!pak_reason.empty()) {
    v.pak_method = true;
    v.reason = pak_reason;
    return v;
  }
  v.intact = true;
  return v;
}

bool read_pak_comment(const arc_verdict& verdict, std::string& comment) {
  for (const pak_record& r : verdict.records) {
    if (r.type == 1 && r.member == 0) {
      comment = r.bytes;
      return true;
    }
  }
  return false;
}

std::string build_pak_trailer(const arc_verdict& verdict, const std::string& comment) {
  std::string out;
  for (const pak_record& r : verdict.records) {
    // The old archive comment is dropped here and the new one goes after the kept records, so an
    // empty comment simply removes it.
    if (r.type == 1 && r.member == 0) continue;
    out += static_cast<char>(0xFE);
    out += static_cast<char>(r.type);
    put16(out, static_cast<uint32_t>(r.member));
    put32(out, static_cast<uint32_t>(r.bytes.size()));
    out += r.bytes;
  }
  if (!comment.empty()) {
    out += static_cast<char>(0xFE);
    out += static_cast<char>(1);
    put16(out, 0);
    put32(out, static_cast<uint32_t>(comment.size()));
    out += comment;
  }
  // The comment "Hi" alone gives FE 01 00 00 02 00 00 00 48 69 FE 00, 12 bytes. With no record and
  // no comment the trailer stays empty, without a closing FE 00.
  if (!out.empty()) {
    out += static_cast<char>(0xFE);
    out += static_cast<char>(0x00);
  }
  return out;
}

std::string pak_comment_text(const std::string& file_bytes) {
  // 0x1A is the DOS end-of-file mark, so the text stops before the first one; a file that begins
  // with it gives an empty comment.
  size_t end = file_bytes.find('\x1A');
  return end == std::string::npos ? file_bytes : file_bytes.substr(0, end);
}

bool write_pak_comment(const std::string& host_path, const std::string& comment, std::string& error) {
  // The same limit as in read_records, so a comment of accepted length can be read back by a later
  // walk.
  if (comment.size() > record_limit) {
    error = host_path + ": comment too long for a PAK record";
    return false;
  }
  archive_bytes bytes;
  if (!open_archive_bytes(host_path, bytes, error)) return false;
  arc_verdict v = walk_arc_headers(bytes);
  close_archive_bytes(bytes);
  if (!v.intact) {
    error = host_path + ": " + v.reason;
    return false;
  }
  std::string trailer = build_pak_trailer(v, comment);
  int fd = open(host_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "open(" + host_path + "): " + std::strerror(errno);
    return false;
  }
  // end_marker is the offset of the byte 1A, so the cut keeps 1A 00 and drops everything after it;
  // the records worth keeping are already in trailer.
  off_t cut = static_cast<off_t>(v.end_marker + 2);
  bool ok = ftruncate(fd, cut) == 0;
  size_t done = 0;
  while (ok && done < trailer.size()) {
    // pwrite may take only part of the data, so each round goes on from done, and a call
    // interrupted by a signal is repeated.
    ssize_t n = pwrite(fd, trailer.data() + done, trailer.size() - done, cut + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  // The text is made before close, which could change errno.
  if (!ok) error = "write(" + host_path + "): " + std::strerror(errno ? errno : EIO);
  close(fd);
  return ok;
}
