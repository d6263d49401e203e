/*
 * Walks an ARC or PAK file from offset 0 over its member headers to the end marker, then judges
 * what follows it, and collects the results in an arc_verdict. Member data is skipped by its
 * stored size, not unpacked or checked against its CRC. The walk stops at the first structural
 * fault, with intact left false and the cause in reason. The functions after the walk work from
 * that verdict: they look up paths and the comment in its records, and build a new trailer that
 * replaces everything behind its end_marker. A verdict must therefore come from the same archive
 * as the descriptor being rewritten.
 */
#include "formats/arc_headers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/little_endian.h"
#include "formats/upload_bytes.h"

namespace formats {

namespace {

std::string at_text(uint64_t offset) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " at offset %llu", static_cast<unsigned long long>(offset));
  return buf;
}

// Only 1 and 2 reach this, because read_records rejects other types before it builds a message
// with it.
const char* record_kind(int type) { return type == 1 ? "remark" : "path"; }

std::string record_owner(int member) {
  return member == 0 ? std::string("the archive") : "member " + std::to_string(member);
}

// Reads PAK records from pos; true when they close with FE 00 and each is
// of a known type for the archive or one of its members, at most one of a
// type for each, leaving pos after the FE 00. Else false with reason.
bool read_records(const archive_bytes& bytes, size_t member_count, uint64_t& pos, std::vector<pak_record>& records,
                  std::string& reason) {
  // Works on copies: pos and records change only once FE 00 is reached, so a failed read leaves
  // both as the caller passed them.
  uint64_t at = pos;
  std::vector<pak_record> found;
  while (true) {
    unsigned char head[8];
    size_t got = read_archive_bytes(bytes, at, head, sizeof head);
    // Two bytes are enough here because the closing FE 00 may be the last thing in the file; the
    // full 8-byte head is demanded only after the type is known not to be 0.
    if (got < 2 || head[0] != 0xFE) {
      reason = "PAK records not closed by FE 00" + at_text(at);
      return false;
    }
    int type = head[1];
    if (type == 0) {
      pos = at + 2;
      records = found;
      return true;
    }
    if (got < 8) {
      reason = "PAK record cut short" + at_text(at);
      return false;
    }
    if (type != 1 && type != 2) {
      reason = "PAK record of unknown type " + std::to_string(type) + at_text(at);
      return false;
    }
    int member = get_le16(head + 2);
    uint32_t len = get_le32(head + 4);
    // The sum is done in 64 bits, so a length near 4 GB cannot wrap round and pass. A record that
    // ends exactly at the end of the file passes here and then fails on the next round for want of
    // FE 00.
    if (len > pak_record_limit || at + 8 + len > bytes.size) {
      reason = "PAK record runs past the end of the file" + at_text(at);
      return false;
    }
    // Member numbers count from 1, so with 3 members 1 to 3 are valid. Number 0 means the archive,
    // which can have a remark but no path.
    if (static_cast<size_t>(member) > member_count || (type == 2 && member == 0)) {
      reason = std::string("PAK ") + record_kind(type) + " record for " + record_owner(member) +
               ", which the archive does not hold" + at_text(at);
      return false;
    }
    for (const pak_record& r : found) {
      if (r.type == type && r.member == member) {
        reason = std::string("a second PAK ") + record_kind(type) + " record for " + record_owner(member) + at_text(at);
        return false;
      }
    }
    pak_record r;
    r.type = type;
    r.member = member;
    r.bytes.resize(len);
    if (len != 0 && read_archive_bytes(bytes, at + 8, r.bytes.data(), len) != len) {
      reason = "PAK record cannot be read" + at_text(at);
      return false;
    }
    found.push_back(r);
    // Steps over the 8-byte head and the content: a record at 100 with 5 bytes puts the next one
    // at 113.
    at += 8 + len;
  }
}

// Empty when [from, size) is empty or transfer padding; else what it is,
// for the verdict: padding too long to come from a transfer, or other data.
std::string tail_fault(const archive_bytes& bytes, uint64_t from, const char* after_what) {
  uint64_t n = bytes.size - from;
  if (n == 0) return std::string();
  bool all_padding = true;
  unsigned char block[4096];
  for (uint64_t at = from; at < bytes.size && all_padding;) {
    size_t got = read_archive_bytes(bytes, at, block, sizeof block);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i)
      if (block[i] != 0x00 && block[i] != 0x1A) all_padding = false;
    at += got;
  }
  std::string count = std::to_string(n);
  // Other data is reported whatever its length; the length limit matters only for a tail made up
  // wholly of 00 and 1A bytes.
  if (!all_padding) return count + " bytes of other data after " + after_what + at_text(from);
  // The rule of is_transfer_padding, checked here while the bytes stream by.
  if (n < transfer_padding_limit) return std::string();
  return count + " bytes of padding after " + after_what + at_text(from) + ", more than a file transfer adds";
}

// The older comment block, laid out exactly: [a 32-byte archive comment]
// a 32-byte descriptor, [32 bytes per member comment], then the signature
// 50 4B AA 55 (big-endian) and the descriptor's position, ending the file.
// The descriptor's first bytes tell which parts are there.
bool old_comment_block(const archive_bytes& bytes, uint64_t after_end, size_t member_count) {
  // 40 is the smallest block: a 32-byte descriptor and the 8 closing bytes. The check also keeps
  // the subtraction below from going under zero.
  if (bytes.size < after_end + 40) return false;
  uint64_t signature = bytes.size - 8;
  unsigned char tail[8];
  if (read_archive_bytes(bytes, signature, tail, 8) != 8) return false;
  if (!(tail[0] == 0x50 && tail[1] == 0x4B && tail[2] == 0xAA && tail[3] == 0x55)) return false;
  uint64_t descriptor = get_le32(tail + 4);
  unsigned char d[4];
  // Keeps the descriptor wholly in front of the signature, so the size of the member comments
  // computed below cannot wrap.
  if (descriptor + 32 > signature || read_archive_bytes(bytes, descriptor, d, 4) != 4) return false;
  bool archive_comment = false, member_comments = false;
  if (d[0] == 0x20 && d[1] == 0x20 && d[2] == 0x20 && d[3] == 0x00) {
    archive_comment = true;
  } else if (d[0] == 0x01 && (d[3] == 0x20 || d[3] == 0x00)) {
    member_comments = true;
    archive_comment = d[3] == 0x00;
  } else {
    return false;
  }
  // The stored position must match the layout, leaving no gap after the end marker. For example,
  // with after_end 1000 and an archive comment the descriptor must be at 1032; two member comments
  // then fill 1064 to 1127, the signature is at 1128 and the file is 1136 bytes long.
  if (descriptor != after_end + (archive_comment ? 32 : 0)) return false;
  uint64_t comments = signature - (descriptor + 32);
  if (!member_comments) return comments == 0;
  return comments != 0 && comments % 32 == 0 && comments / 32 <= member_count;
}

}  // namespace

const char* arc_method_name(int method) {
  switch (method) {
    case 1:
    case 2:
      return "stored";
    case 3:
      return "packed";
    case 4:
      return "squeezed";
    case 5:
    case 6:
    case 7:
    case 8:
      return "crunched";
    case 9:
      return "squashed";
    case 10:
      return "crushed";
    case 11:
      return "distilled";
    default:
      return "unknown";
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
    // Asks for the longest header; near the end of the file fewer bytes may come back, so got is
    // checked against what each case needs.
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
    // Leaves pos on the marker's 1A, which becomes end_marker.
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
    // The name needs at least one character and a NUL within its 13 bytes; without the NUL there
    // is no telling where it ends.
    if (name_len == 13 || name_len == 0) {
      v.reason = "bad member name" + at_text(pos);
      return v;
    }
    arc_member m;
    m.name.assign(reinterpret_cast<const char*>(name), name_len);
    m.method = method;
    m.header_offset = pos;
    m.compressed_size = get_le32(head + 15);
    // Method 1 headers stop before this field, so bytes 25 to 28 already belong to the member's
    // data.
    m.original_size = (method == 1) ? m.compressed_size : get_le32(head + 25);
    m.crc = get_le16(head + 23);
    if ((method == 1 || method == 2) && m.compressed_size != m.original_size) {
      v.reason = "stored member " + shortened_upload_text(m.name) + " sizes differ";
      return v;
    }
    // A method 2 member at 0 with 100 bytes of data gives 129. A sum equal to the file size is
    // accepted here, and the next round then reports the missing end marker.
    uint64_t next = pos + header_size + m.compressed_size;
    if (next > bytes.size) {
      v.reason = "member " + shortened_upload_text(m.name) + " runs past the end of the file (cut inside its data)";
      return v;
    }
    // Only noted, for the first such member, so that the walk goes on and a structural fault found
    // later takes precedence as the reason.
    if ((method == 10 || method == 11) && pak_reason.empty()) {
      pak_reason = "member " + shortened_upload_text(m.name) + " is " + arc_method_name(method) + " (PAK method " +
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
    unsigned char first = 0;
    read_archive_bytes(bytes, after, &first, 1);
    std::string fault;
    // A first byte of FE commits to PAK records: if they are malformed, the other two forms are
    // not tried.
    if (first == 0xFE) {
      uint64_t rec_pos = after;
      if (!read_records(bytes, v.members.size(), rec_pos, v.records, fault)) {
        v.reason = fault;
        return v;
      }
      // Set before the tail is judged, so it can be true in a verdict that is not intact.
      v.has_pak_records = true;
      fault = tail_fault(bytes, rec_pos, "the PAK records");
    } else if (old_comment_block(bytes, after, v.members.size())) {
      v.has_old_comment_block = true;
    } else {
      fault = tail_fault(bytes, after, "the end marker");
    }
    if (!fault.empty()) {
      v.reason = fault;
      return v;
    }
  }
  if (v.members.empty()) {
    v.reason = "archive holds no members";
    return v;
  }
  // Reached only when the structure held up, so pak_method means a well-formed archive whose sole
  // obstacle is the method.
  if (!pak_reason.empty()) {
    v.pak_method = true;
    v.reason = pak_reason;
    return v;
  }
  v.intact = true;
  return v;
}

// The 0-based index meets the record's 1-based number: index 0 looks for member 1.
std::string pak_member_path(const arc_verdict& verdict, size_t index) {
  for (const pak_record& r : verdict.records) {
    if (r.type != 2 || r.member != static_cast<int>(index + 1)) continue;
    std::string path = r.bytes;
    if (!path.empty() && path.back() == '\0') path.pop_back();
    return path;
  }
  return std::string();
}

uint64_t arc_member_span(const arc_member& member) { return (member.method == 1 ? 25 : 29) + member.compressed_size; }

// An empty remark still counts as a comment and returns true; comment is left untouched on false.
bool read_pak_comment(const arc_verdict& verdict, std::string& comment) {
  for (const pak_record& r : verdict.records) {
    if (r.type == 1 && r.member == 0) {
      comment = r.bytes;
      return true;
    }
  }
  return false;
}

// The kept records stay in their order. With none kept, the comment "Hi" gives 12 bytes: FE 01, 00
// 00, 02 00 00 00, the two letters, FE 00.
std::string build_pak_trailer(const arc_verdict& verdict, const std::string& comment) {
  std::string out;
  // Every remark is the uploader's text, which no unpacker here writes:
  // the new comment replaces the archive's, and the members' go with it.
  for (const pak_record& r : verdict.records) {
    if (r.type == 1) continue;
    out += static_cast<char>(0xFE);
    out += static_cast<char>(r.type);
    put_le16(out, static_cast<uint32_t>(r.member));
    put_le32(out, static_cast<uint32_t>(r.bytes.size()));
    out += r.bytes;
  }
  if (!comment.empty()) {
    out += static_cast<char>(0xFE);
    out += static_cast<char>(1);
    put_le16(out, 0);
    put_le32(out, static_cast<uint32_t>(comment.size()));
    out += comment;
  }
  // The closing pair is added only behind a record; on its own it would turn a plain archive into
  // one with a trailer.
  if (!out.empty()) {
    out += static_cast<char>(0xFE);
    out += static_cast<char>(0x00);
  }
  return out;
}

// The Ctrl-Z itself is dropped too, and one in first place gives an empty comment.
std::string pak_comment_text(const std::string& file_bytes) {
  size_t end = file_bytes.find('\x1A');
  return end == std::string::npos ? file_bytes : file_bytes.substr(0, end);
}

bool write_pak_trailer(int fd, const arc_verdict& verdict, const std::string& comment, const std::string& shown_name,
                       std::string& error) {
  std::string trailer = build_pak_trailer(verdict, comment);
  // Adding 2 keeps the marker's own 1A 00 in the file.
  off_t cut = static_cast<off_t>(verdict.end_marker + 2);
  // Cutting comes first because a shorter new trailer would otherwise leave old bytes behind its
  // FE 00. Once this succeeds the old trailer is gone, even if a later step fails.
  bool ok = ftruncate(fd, cut) == 0;
  size_t done = 0;
  while (ok && done < trailer.size()) {
    // pwrite may take only part of the data, so done moves both the source and the file offset; an
    // interrupted call is repeated from the same place.
    ssize_t n = pwrite(fd, trailer.data() + done, trailer.size() - done, cut + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  // EIO stands in when errno is 0, since a pwrite that returns 0 does not set it.
  if (!ok) error = "write(" + shown_name + "): " + std::strerror(errno ? errno : EIO);
  return ok;
}

}  // namespace formats
