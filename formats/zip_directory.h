// The zip end record, central directory and local headers, read directly:
// the limits, the member selection and the re-comment need what the archive
// declares before any tool touches it, and an archive is accepted only when
// every byte of it belongs to exactly one header or entry.
#ifndef VORKELT_FORMATS_ZIP_DIRECTORY_H
#define VORKELT_FORMATS_ZIP_DIRECTORY_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive_bytes.h"

namespace formats {

struct zip_member {
  std::string name;        // as the central directory stores it
  std::string local_name;  // as its local header stores it (the same, or the walk fails)
  // The names of every Unicode Path field (0x7075) in its central or local
  // extra field, whatever their CRC says: unzip writes under such a name.
  std::vector<std::string> unicode_names;
  // Uploader text in its headers that no unpacker writes: the member's
  // comment, and each extra field (central or local) of a kind nobody reads
  // here or longer than its kind ever is.
  std::string comment;
  std::vector<std::string> unread_extras;
  uint16_t flags = 0;  // general purpose flags (bit 0 encrypted, 3 data descriptor, 11 UTF-8)
  uint16_t method = 0;
  uint8_t host = 0;  // the system it was made on (0 DOS, 3 Unix ...)
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t original = 0;
  uint64_t central_offset = 0;  // its central header, with name, extra field and comment:
  uint64_t central_size = 0;    // [central_offset, central_offset + central_size)
  uint64_t local_offset = 0;    // its local header, data and data descriptor:
  uint64_t local_end = 0;       // [local_offset, local_end)
  uint64_t data_offset = 0;     // its data: [data_offset, data_offset + compressed)
  bool is_link = false;         // a Unix symbolic link, which unzip would recreate
  bool is_folder = false;       // its name ends with "/" or "\"

  // Every name it carries: central, local, Unicode Path (duplicates kept).
  std::vector<std::string> all_names() const;
};

struct zip_directory {
  uint64_t file_size = 0;
  bool end_record_found = false;   // set as soon as the end record is, whatever fails after
  uint64_t end_record_offset = 0;  // where "PK\5\6" begins
  uint32_t comment_length = 0;     // the comment follows the 22-byte end record
  uint64_t central_offset = 0;     // [central_offset, end_record_offset) is the central directory
  uint64_t entries = 0;
  uint64_t total_original = 0;
  bool any_encrypted = false;
  std::string first_link;           // the first member stored as a symbolic link
  std::vector<std::string> names;   // central names, in central order
  std::vector<zip_member> members;  // in central order
};

// Reads the end record (the last one whose comment fits in the file, and no
// end record signature may follow its start) and the central directory, and
// walks the local headers from offset 0. False with a reason naming
// shown_name (member names escaped) when anything is malformed, and when
// the archive is not one self-contained whole:
//   - a volume of a set: a split or spanned marker at offset 0, end record
//     disk numbers not 0, a member that starts on another disk;
//   - a byte that belongs to no header or entry (data before the first
//     local header, between members, around the central directory, inside
//     it) or to two (overlapping members), other than transfer padding
//     after the comment (is_transfer_padding);
//   - a central entry with no local header at its offset, a local header
//     the central directory does not list, local and central headers (or a
//     data descriptor) that disagree on name, method, flags, CRC or sizes;
//   - a folder entry that holds data.
// Zip64 archives are refused: the end record (or a local header) then
// carries placeholders, and the sizes that matter for the limits live
// elsewhere. A zip64 locator is looked for only where one can stand, between
// the central directory the end record declares and the end record; its
// signature inside the last central entry (a member's comment) is no
// locator, but unzip takes it for one, so that archive is refused too. When only the local
// walk fails, dir still holds what the central directory declares (entries,
// total_original), so the limits can be judged first.
// fd: the archive, open for reading (pread, its offset left alone); not
// an ordinary file is refused ("<shown_name> is not an ordinary file").
bool read_zip_directory(int fd, const std::string& shown_name, zip_directory& dir, std::string& reason);

// Same on bytes in memory.
// The same walk over any view of an archive (one with a new end too).
bool read_zip_directory_view(const archive_bytes& source, const std::string& shown_name, zip_directory& dir,
                             std::string& reason);
bool read_zip_directory_bytes(const std::vector<unsigned char>& bytes, const std::string& shown_name,
                              zip_directory& dir, std::string& reason);

// True when the first bytes are the marker of a split or spanned set
// ("PK\7\8" or "PK00"), which no single volume of one may be read without.
bool is_zip_volume_marker(const unsigned char* head, size_t length);

// Writes a zip of exactly the chosen members (indexes into dir.members) of
// the archive open at source_fd into out_fd (open for writing, at its
// start): each member's local header, data and descriptor byte for byte,
// its central header byte for byte with the new offset, and an end record
// without a comment. Neither descriptor is closed. False with error
// "<zip_copy_failure>: <cause>" when a read or write fails.
// REQUIRES: dir was read from source_fd; every index < dir.members.size().
extern const char zip_copy_failure[];  // "a copy of the chosen members cannot be made"
bool write_zip_subset(int source_fd, const zip_directory& dir, const std::vector<size_t>& chosen, int out_fd,
                      std::string& error);

// Archive bytes with the comment replaced by exactly `comment` (at most
// 65535 bytes); whatever followed the old comment is dropped.
bool replace_zip_comment(const std::vector<unsigned char>& archive, const std::vector<unsigned char>& comment,
                         const std::string& shown_name, std::vector<unsigned char>& result, std::string& reason);

// The comment bytes of an archive in memory.
bool read_zip_comment(const std::vector<unsigned char>& archive, std::vector<unsigned char>& comment);

}  // namespace formats

#endif
