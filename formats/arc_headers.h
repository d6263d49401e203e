// ARC and PAK archives (.arc, .pak, .sdn): the header walker and PAK's
// archive-comment trailer.
//
// Layout (all integers little-endian). Each member: 0x1A, method byte, a
// 13-byte NUL-padded name, u32 compressed size, u16 DOS date, u16 DOS time,
// u16 CRC-16, u32 original size (method 1, the oldest stored form, has no
// original size: a 25-byte header). The member list ends with 0x1A 0x00.
// PAK keeps its extras after that end marker as extended records:
//   0xFE, type u8, member number u16 (0 = the archive), length u32, bytes
// and closes them with 0xFE 0x00. Type 1 is a remark (member number 0: the
// archive comment), type 2 a member's path.
//
// Every byte must be accounted for: member headers and data follow each
// other from offset 0 to the end marker, and after it stands one of these,
// or nothing: well-formed PAK records (each for the archive or a member it
// holds, at most one remark and one path per member), an older comment
// block laid out exactly, or transfer padding (is_transfer_padding). Other
// bytes there could hold a second archive that no tool here reads.
#ifndef VORKELT_FORMATS_ARC_HEADERS_H
#define VORKELT_FORMATS_ARC_HEADERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive_bytes.h"

namespace formats {

struct arc_member {
  std::string name;  // as stored, up to 12 characters
  int method = 0;
  uint64_t header_offset = 0;
  uint64_t compressed_size = 0;
  uint64_t original_size = 0;
  uint16_t crc = 0;  // CRC-16 of the original data, as stored
};

struct pak_record {
  int type = 0;
  int member = 0;  // 0 for the archive itself
  std::string bytes;
};

struct arc_verdict {
  bool intact = false;
  std::string reason;  // why not intact; empty when intact
  // True when the archive uses PAK's own methods (10 crushed, 11 distilled),
  // which no Linux tool decodes; reason then says so.
  bool pak_method = false;
  std::vector<arc_member> members;
  uint64_t total_original = 0;
  uint64_t total_compressed = 0;
  uint64_t end_marker = 0;       // offset of the 0x1A 0x00 end marker
  bool has_pak_records = false;  // a well-formed FE ... FE 00 trailer follows
  std::vector<pak_record> records;
  // An older comment block follows the end marker: [end_marker + 2, the end
  // of the file). Its comments are uploader text no unpacker writes.
  bool has_old_comment_block = false;
};

// Walks the members from offset 0 to the end marker and reads the trailer.
// After the end marker may follow: nothing; PAK records closed by FE 00,
// then transfer padding; an older comment block (a 32-byte archive comment,
// a 32-byte descriptor, 32 bytes per member comment, the signature
// 50 4B AA 55 and the descriptor's position) ending the file; or transfer
// padding alone. Anything else ("other data", or padding of 1024 bytes or
// more), a size that runs past the file, an unknown method or a missing end
// marker is a fault. An archive without members is not intact.
arc_verdict walk_arc_headers(const archive_bytes& bytes);

// The path a PAK path record gives member index (0-based): the record's
// bytes with one closing NUL cut; empty when there is none.
std::string pak_member_path(const arc_verdict& verdict, size_t index);

// Bytes a member takes from its header's first byte: header and data.
uint64_t arc_member_span(const arc_member& member);

// The archive comment held in the PAK records; false when there is none.
bool read_pak_comment(const arc_verdict& verdict, std::string& comment);

// Builds the bytes that replace everything after the end marker: the
// existing records except every remark (the archive's and the members'),
// then the new comment (none when empty), closed by FE 00. Empty when nothing is left to record, so an
// archive without extras stays a plain ARC file.
std::string build_pak_trailer(const arc_verdict& verdict, const std::string& comment);

// The comment text as PAK keeps it: the comment file's bytes up to a
// Ctrl-Z (the DOS end of text), everything else byte for byte.
std::string pak_comment_text(const std::string& file_bytes);

// PAK records are small; a comment longer than this is not written.
constexpr uint32_t pak_record_limit = 1u << 20;

// Rewrites the trailer of an archive in place through fd (open for
// writing): cuts the file after verdict's end marker, appends
// build_pak_trailer and syncs. verdict is the archive's, walked intact.
// False with error "write(<shown_name>): <cause>".
bool write_pak_trailer(int fd, const arc_verdict& verdict, const std::string& comment, const std::string& shown_name,
                       std::string& error);

// Method names for report lines ("crushed", "stored", ...).
const char* arc_method_name(int method);

}  // namespace formats

#endif
