// The LHA header walker: checks an .lzh archive's structure without
// decompressing anything, because lhasa's own test passes garbage, empty
// files, broken headers and archives cut at a member boundary.
//
// It reads what lhasa 0.3.1 reads, from offset 0: header levels 0 to 3,
// each member's header checksum (levels 0 and 1) and the header CRC of a
// common extended header (levels 1 to 3), extended headers chained to a
// zero size inside their bound (the rest of a level-2 header is padding),
// the level-2 header that the OS-9/68k LHA writes two bytes longer than
// its size field says, the methods lhasa unpacks, and the data sizes
// chained from member to member up to the end byte 0x00. After the end
// byte only transfer padding may follow (is_transfer_padding: fewer than
// 1024 bytes of 0x1A or 0x00).
//
// Refused as well, though some reader would take them: a header longer
// than 1 MiB (lhasa's bound for level 3; ours for a level-1 header with
// its extended headers), a second file, directory or common header in one
// member (readers differ on which counts), a multi-volume header (the
// member goes on in another file), a 64-bit size header whose sizes are
// not the base header's (libarchive takes one, lhasa the other). Anything
// refused is a verdict of "not intact" with a reason naming the member and
// the fault.
//
// Names end at their first NUL, as both readers take them; the bytes of a
// header that are neither structure nor a name are reported as the
// member's uploader text (lha_text).
#ifndef VORKELT_FORMATS_LHA_HEADERS_H
#define VORKELT_FORMATS_LHA_HEADERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive_bytes.h"

namespace formats {

// One extended header as stored: its type byte at `offset` in the file,
// `size` bytes in all (type, data and the size field of the next one), as
// the size field in front of it says.
struct lha_extended {
  unsigned char type = 0;
  uint64_t offset = 0;
  uint32_t size = 0;
};

// Bytes of a member's headers that no reader takes for structure and that
// go out with the archive: what follows the NUL that ends a name (the
// Amiga LHA keeps a file comment there; lhasa and libarchive stop at the
// NUL), a comment extended header (0x3F), one of a kind nobody reads, the
// part of a known one past its fields, a level-0 extension area lhasa does
// not read (PMarc keeps comments there), bytes between the base header
// and the chain at level 1, and padding after a level-2 or 3 chain that is
// not all zero.
struct lha_text {
  std::string what;  // "comment", "extended header 0x71", "extension area", "header padding"
  std::string bytes;
};

struct lha_member {
  std::string name;         // directory and file name as stored, every byte
                            // some reader takes for a separator ("\\", 0xFF) as "/"
  std::string lhasa_name;   // the same as lhasa assembles it: "/" in a file
                            // name header as "_", the base header's name
                            // split into folder and file, 0xFF kept there
  std::string header_name;  // the name field of a level 0 or 1 base header (a
                            // level-1 filename header overrides it)
  std::string method;       // the five method characters, "-lh5-"
  int level = 0;
  unsigned char os_id = 0;      // the creator's system ('M' MS-DOS, 'U' Unix,
                                // 'K' OS-9/68k, 'm' Mac OS...); 0 at level 0
  unsigned char attribute = 0;  // the byte before the level
  uint64_t header_offset = 0;
  uint64_t data_offset = 0;
  uint64_t compressed_size = 0;  // the member's data only; its bytes are
                                 // [header_offset, data_offset + compressed_size)
  uint64_t original_size = 0;
  int size_field = 2;                  // bytes of each extended header's size field (4 at level 3)
  std::vector<lha_extended> extended;  // in chain order; for level 1 they lie
                                       // between the base header and the data
  uint64_t crc_offset = 0;             // the common header's header CRC; 0 when none
  bool os9_68k_length = false;         // a level-2 header 2 bytes longer than its size field
  int unix_mode = -1;                  // from a Unix permission header, -1 when none
  bool is_link = false;                // some reader would make it a symbolic link
  // A folder entry (-lhd-) whose name has no folder part, as some Unix and
  // OS-9 archivers write them at level 0 ("SUBDIR"): lhasa refuses such a
  // header and reads nothing after it, while libarchive lists the folder
  // and every member behind it. It holds no data.
  bool lhasa_stops = false;
  std::vector<lha_text> texts;  // in header order
};

struct lha_verdict {
  bool intact = false;
  std::string reason;  // why not intact; empty when intact
  std::vector<lha_member> members;
  uint64_t total_original = 0;    // declared, summed
  uint64_t total_compressed = 0;  // data bytes, summed
  uint64_t end_offset = 0;        // where the end byte sits
  bool has_link = false;          // some member is a symbolic link
};

// Walks every header. Stops at the first fault. An archive with no member is
// not intact either (there is nothing to screen).
lha_verdict walk_lha_headers(const archive_bytes& bytes);

// Makes a member's header, its bytes [header_offset, data_offset) after an
// edit in place, whole again: the level 0/1 checksum over the base header
// and, when crc_at is not 0, the header CRC at header[crc_at] over all of
// it (the CRC field itself counted as zero).
void seal_lha_header(int level, std::vector<unsigned char>& header, size_t crc_at);

// True for a member name that could lead outside the folder it is extracted
// into, under either separator: an absolute name, a drive letter, or a
// component of two or more dots and blanks only ("..", "...", ".. "), since
// DOS drops trailing dots and blanks. The one rule of every format's walk
// and role; an empty name is for the caller to judge.
bool is_traversal_name(const std::string& name);

}  // namespace formats

#endif
