// A walk over ARJ headers: what the archive declares (for the limits), the
// archive comment (to read a re-comment back), where each entry's bytes lie
// (to copy members into archives of our own), and whether every byte of
// the file belongs to exactly one header or member.
//
// Accepted: the main header at offset 0, each entry's header (its CRC
// checked, extended headers chained to their end) and data chained one after
// another up to the end header, then nothing but transfer padding. Refused
// besides: an archive that is one volume of a set or holds a member
// continued from or into another volume (ARJ writes no bytes that say what
// the other volumes hold), a header of no known kind, and a directory or
// label entry that carries data.
//
// A chapter archive (made by "arj ac") keeps every chapter's entries in one
// chain, each marked with the chapters it belongs to, and a chapter label
// entry ("<<<001>>>") closing each; the walk reads them all like any other.
#ifndef VORKELT_FORMATS_ARJ_HEADERS_H
#define VORKELT_FORMATS_ARJ_HEADERS_H

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// Kinds of entry (the header's file type byte).
enum : uint8_t {
  arj_binary = 0,
  arj_text = 1,
  arj_main = 2,  // the main header only
  arj_directory = 3,
  arj_volume_label = 4,
  arj_chapter_label = 5,
};

struct arj_entry {
  std::string name;     // as stored, separators as stored
  std::string comment;  // the entry's own comment, as stored
  uint8_t flags = 0;
  uint8_t file_type = 0;
  uint8_t host_os = 0;
  uint16_t entry_position = 0;  // where the name without its folders begins
  uint8_t first_chapter = 0;    // the chapters it belongs to, 0 outside a chapter archive
  uint8_t last_chapter = 0;
  std::vector<std::string> extended_headers;  // each one's bytes, CRC left out
  uint32_t compressed = 0;
  uint32_t original = 0;
  uint64_t header_offset = 0;  // its 60 EA
  uint64_t data_offset = 0;    // after its extended headers
  // Binary and text entries are files; the others carry no data.
  bool is_file() const { return file_type == arj_binary || file_type == arj_text; }
  // The name ARJ writes on extraction without folders: from entry_position.
  std::string entry_name() const;
  // The entry's bytes, header to end of data: [header_offset, end()). ARJ
  // headers carry no offsets, so the main header, some of these spans and an
  // end header read as an archive of those entries alone.
  uint64_t end() const { return data_offset + compressed; }
};

struct arj_walk {
  uint64_t members = 0;  // every entry, files or not
  uint64_t total_original = 0;
  bool any_garbled = false;  // password-encrypted members
  std::string archive_comment;
  std::vector<std::string> main_extended_headers;  // the main header's, as for an entry
  // The main header's chapter: the last one added, 0 when the archive is
  // no chapter archive. arj reads every chapter only when told to ("-jb*"),
  // and refuses that switch for an archive of no chapters.
  uint8_t chapter = 0;
  std::vector<std::string> names;  // every entry's name, in order
  std::vector<arj_entry> entries;
  uint64_t main_header_size = 0;  // bytes from 0 to the first entry header
  uint64_t end_offset = 0;        // where the end header (60 EA 00 00) begins
  uint64_t padding = 0;           // transfer padding after it
};

// False with a reason naming shown_name when a header is cut short, its CRC
// is wrong, a member's data runs past the end, the end header is missing,
// other bytes than transfer padding follow it, a volume mark is set, or a
// header is of no known kind. Names in the reason are escaped.
bool walk_arj_headers(const std::vector<unsigned char>& bytes, const std::string& shown_name, arj_walk& walk,
                      std::string& reason);

// The archive comment of an archive in memory, as the walk reads it; false
// when the walk refuses the archive.
bool read_arj_comment(const std::vector<unsigned char>& bytes, std::string& comment);

// Gives the main header of copy (a re-comment's result) the time of last
// change of original's (arj stamps its own at every change) and makes its
// CRC whole again, so one archive re-commented with one comment always
// gives the same bytes: a run stopped between publishing and deleting an
// upload is then told from one whose archive someone changed. False when
// either main header cannot be read.
bool keep_arj_main_time(const std::vector<unsigned char>& original, std::vector<unsigned char>& copy);

}  // namespace formats

#endif
