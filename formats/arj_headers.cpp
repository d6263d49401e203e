/*
 * Steps through a byte vector header by header, checking a basic header's CRC before its fields
 * are used. The header reader and the member loop share one position: the reader leaves it past
 * the extended headers, the loop then skips the compressed data, so the next header must begin
 * exactly there. The first refusal stops the walk with a reason and leaves the result partly
 * filled. The comment reader runs the same walk, while the time copy looks at the main basic
 * header alone and patches it in place.
 */
#include "formats/arj_headers.h"

#include "formats/crc.h"
#include "formats/little_endian.h"
#include "formats/upload_bytes.h"

namespace formats {

namespace {

constexpr unsigned max_basic_header = 2600;

// Main header flags, and a member's: the set goes on in another volume, or
// (members only) the member began in an earlier one.
constexpr uint8_t volume_flag = 0x04;
constexpr uint8_t continued_flag = 0x08;
constexpr uint8_t garbled_flag = 0x01;

std::string at_text(size_t pos) { return " (offset " + std::to_string(pos) + ")"; }

// One header at pos: basic header (checked) and its extended headers.
// Sets basic/basic_size; size 0 is the end mark. Each extended header's
// bytes go to extended.
bool read_header(const std::vector<unsigned char>& b, size_t& pos, const unsigned char*& basic, unsigned& basic_size,
                 std::vector<std::string>& extended, const std::string& what, std::string& reason) {
  if (pos + 4 > b.size() || b[pos] != 0x60 || b[pos + 1] != 0xEA) {
    reason = what + ": no ARJ header where one must begin" + at_text(pos);
    return false;
  }
  basic_size = get_le16(&b[pos + 2]);
  pos += 4;
  // The end mark carries no CRC and leaves basic as it was, so callers test the size before they
  // touch basic.
  if (basic_size == 0) return true;
  if (basic_size > max_basic_header || pos + basic_size + 4 > b.size()) {
    reason = what + ": a header is cut short or too large";
    return false;
  }
  basic = &b[pos];
  if (crc32_of(basic, basic_size) != get_le32(&b[pos + basic_size])) {
    reason = what + ": a header's CRC is wrong";
    return false;
  }
  // For a header at 0 with a basic size of 40, the CRC fills 44 to 47 and the first extended size
  // is read at 48; if that is zero, pos ends at 50.
  pos += basic_size + 4;
  for (;;) {
    if (pos + 2 > b.size()) {
      reason = what + ": an extended header is cut short";
      return false;
    }
    unsigned ext = get_le16(&b[pos]);
    pos += 2;
    if (ext == 0) break;
    if (pos + ext + 4 > b.size()) {
      reason = what + ": an extended header is cut short";
      return false;
    }
    extended.emplace_back(reinterpret_cast<const char*>(&b[pos]), ext);
    pos += ext + 4;
  }
  return true;
}

// The NUL-terminated texts after the fixed part: name, then comment.
void header_texts(const unsigned char* basic, unsigned basic_size, std::string& name, std::string& comment) {
  // The first byte is the fixed part's length, already checked against basic_size by the walk. A
  // text without its NUL stops at basic_size.
  unsigned i = basic[0];
  name.clear();
  comment.clear();
  while (i < basic_size && basic[i] != 0) name.push_back(static_cast<char>(basic[i++]));
  ++i;
  while (i < basic_size && basic[i] != 0) comment.push_back(static_cast<char>(basic[i++]));
}

}  // namespace

// Position 5 in "docs/a.txt" gives "a.txt". A position at or past the end falls back to the whole
// name, where substr would give nothing or throw.
std::string arj_entry::entry_name() const { return entry_position < name.size() ? name.substr(entry_position) : name; }

bool walk_arj_headers(const std::vector<unsigned char>& bytes, const std::string& shown_name, arj_walk& walk,
                      std::string& reason) {
  walk = arj_walk();
  size_t pos = 0;
  const unsigned char* basic = nullptr;
  unsigned size = 0;
  if (!read_header(bytes, pos, basic, size, walk.main_extended_headers, shown_name, reason)) return false;
  // The zero size is tested first because basic is still null then. A fixed part of at least 30
  // bytes makes offsets up to 29 readable below.
  if (size == 0 || basic[0] < 30 || basic[0] > size || basic[6] != arj_main) {
    reason = shown_name + ": its main header is damaged";
    return false;
  }
  // The other volumes are not here, so what they hold is never screened.
  if (basic[4] & volume_flag) {
    reason = shown_name + " is one volume of a multi-volume set";
    return false;
  }
  walk.chapter = basic[29];
  std::string name;
  header_texts(basic, size, name, walk.archive_comment);
  walk.main_header_size = pos;
  for (;;) {
    size_t header_offset = pos;
    arj_entry e;
    if (!read_header(bytes, pos, basic, size, e.extended_headers, shown_name, reason)) return false;
    // pos is already past the end mark here, so the mark's start comes from header_offset.
    if (size == 0) {
      walk.end_offset = header_offset;
      break;
    }
    if (basic[0] < 30 || basic[0] > size) {
      reason = shown_name + ": a member header is damaged" + at_text(header_offset);
      return false;
    }
    e.flags = basic[4];
    e.host_os = basic[3];
    e.file_type = basic[6];
    e.compressed = get_le32(basic + 12);
    e.original = get_le32(basic + 16);
    e.entry_position = get_le16(basic + 24);
    e.first_chapter = basic[28];
    e.last_chapter = basic[29];
    e.header_offset = header_offset;
    e.data_offset = pos;
    header_texts(basic, size, e.name, e.comment);
    std::string shown_entry = shortened_upload_text(e.name);
    if (e.file_type == arj_main || e.file_type > arj_chapter_label) {
      reason = shown_name + ": an entry is of no known kind (" + std::to_string(e.file_type) + ")" +
               at_text(header_offset) + ": " + shown_entry;
      return false;
    }
    if (e.flags & continued_flag) {
      reason = shown_name + ": a member continues from another volume: " + shown_entry;
      return false;
    }
    if (e.flags & volume_flag) {
      reason = shown_name + ": a member continues in another volume: " + shown_entry;
      return false;
    }
    if (!e.is_file() && e.compressed != 0) {
      reason = shown_name + ": an entry that is no file carries data: " + shown_entry;
      return false;
    }
    // read_header leaves pos within bytes, so the subtraction cannot wrap.
    if (e.compressed > bytes.size() - pos) {
      reason = shown_name + ": a member's data runs past the end of the file: " + shown_entry;
      return false;
    }
    pos += e.compressed;
    // Encryption is no ground for refusal here; it is only noted for the caller.
    if (e.flags & garbled_flag) walk.any_garbled = true;
    walk.names.push_back(e.name);
    ++walk.members;
    walk.total_original += e.original;
    walk.entries.push_back(e);
  }
  walk.padding = bytes.size() - pos;
  if (!is_transfer_padding(bytes.data() + pos, bytes.size() - pos)) {
    reason = shown_name + ": " + std::to_string(bytes.size() - pos) + " bytes after the end of the archive" +
             at_text(pos) + " are not transfer padding";
    return false;
  }
  return true;
}

bool read_arj_comment(const std::vector<unsigned char>& bytes, std::string& comment) {
  arj_walk walk;
  std::string reason;
  if (!walk_arj_headers(bytes, "archive", walk, reason)) return false;
  comment = walk.archive_comment;
  return true;
}

namespace {

// The main header's basic header: [4, 4 + size), its CRC after it.
bool main_basic(const std::vector<unsigned char>& b, unsigned& size) {
  if (b.size() < 4 || b[0] != 0x60 || b[1] != 0xEA) return false;
  size = get_le16(&b[2]);
  // The lower bound of 16 makes sure the time, at offsets 12 to 15 of the basic header, lies
  // inside it.
  return size >= 16 && size <= max_basic_header && 4 + size + 4 <= b.size() &&
         crc32_of(&b[4], size) == get_le32(&b[4 + size]);
}

}  // namespace

// Both headers are checked before any byte changes, so copy is untouched on false. Their sizes may
// differ: the time has the same fixed place in both, but the CRC's place follows copy's own size.
bool keep_arj_main_time(const std::vector<unsigned char>& original, std::vector<unsigned char>& copy) {
  unsigned from = 0, to = 0;
  if (!main_basic(original, from) || !main_basic(copy, to)) return false;
  constexpr size_t modified = 4 + 12;  // the basic header's time of last change
  for (size_t i = 0; i < 4; ++i) copy[modified + i] = original[modified + i];
  // Must come after the time is copied. With to at 50 it covers bytes 4 to 53 and is stored at 54
  // to 57, low byte first.
  uint32_t crc = crc32_of(&copy[4], to);
  for (size_t i = 0; i < 4; ++i) copy[4 + to + i] = static_cast<unsigned char>(crc >> (8 * i));
  return true;
}

}  // namespace formats
