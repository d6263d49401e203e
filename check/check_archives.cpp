/*
 * Makes the check's sample archives as byte strings, spoils or reads them, and turns extraction
 * masks into member names. The four makers pass their members and one shared stamp to the formats
 * builders. The made_archive they return records where the first member's data lies, and
 * damaged_copy relies on that to place its cut. The comment readers only convert between strings
 * and the byte vectors that the formats walks take.
 */
#include "check/check_archives.h"

#include <algorithm>
#include <cctype>

#include "formats/arj_headers.h"
#include "formats/lha_test_archives.h"
#include "formats/zip_directory.h"
#include "platform/dos_name.h"

namespace {

// 5 March 1991, 09:07: any fixed stamp will do, and a fixed one keeps the
// samples byte-identical from run to run.
constexpr uint16_t sample_dos_date = (11 << 9) | (3 << 5) | 5;
// DOS packs years since 1980, month and day into the date, hours and minutes above the seconds
// into the time. 11, 3, 5 give 0x1665 and 9, 7 give 0x48E0, so the joined stamp is 0x166548E0.
constexpr uint16_t sample_dos_time = (9 << 11) | (7 << 5);

// The samples' stamp as zip, ARJ, LZH and ARC store it.
constexpr uint32_t sample_dos_stamp = (uint32_t{sample_dos_date} << 16) | sample_dos_time;

}  // namespace

made_archive make_zip_archive(const std::vector<archive_member>& members) {
  return formats::stored_zip(members, "", sample_dos_stamp);
}

made_archive make_lzh_archive(const std::vector<archive_member>& members) {
  return formats::stored_lzh(members, sample_dos_stamp);
}

made_archive make_arc_archive(const std::vector<archive_member>& members) {
  return formats::stored_arc(members, sample_dos_stamp);
}

made_archive make_arj_archive(const std::vector<archive_member>& members) {
  return formats::stored_arj(members, "CHECK.ARJ", sample_dos_stamp);
}

// Everything before the first member's data stays whole and half of that data is kept: offset 40
// and length 600 leave 340 bytes.
std::string damaged_copy(const made_archive& archive) {
  return archive.bytes.substr(0, archive.first_data_offset + archive.first_data_length / 2);
}

bool read_zip_comment(const std::string& bytes, std::string& comment) {
  std::vector<unsigned char> text;
  // A refused walk returns before the assignment, so comment keeps what the caller had in it.
  if (!formats::read_zip_comment(std::vector<unsigned char>(bytes.begin(), bytes.end()), text)) return false;
  comment.assign(text.begin(), text.end());
  return true;
}

bool read_arj_comment(const std::string& bytes, std::string& comment) {
  return formats::read_arj_comment(std::vector<unsigned char>(bytes.begin(), bytes.end()), comment);
}

std::string eicar_test_text() {
  // The doubled backslash is one byte, so the halves are 28 and 40 bytes long.
  std::string text = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
  text += "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  return text;
}

namespace {

// One field of a mask with its wildcards filled: what stands before a "*"
// (DOS ignores the rest of the field), "?" as X, then the filler.
std::string fill_field(const std::string& field, const std::string& filler, size_t bound) {
  std::string out;
  bool star = false;
  for (char c : field) {
    if (c == '*') {
      star = true;
      break;
    }
    out.push_back(c == '?' ? 'X' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  // The filler replaces only a bare star: "*" becomes CHECK, "AB*CD" becomes AB, and a field that
  // is empty without a star stays empty.
  if (star && out.empty()) out = filler;
  return out.substr(0, bound);
}

}  // namespace

std::vector<std::string> names_for_masks(const std::string& extract_masks) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < extract_masks.size()) {
    while (at < extract_masks.size() && (extract_masks[at] == ' ' || extract_masks[at] == '\t')) ++at;
    size_t end = at;
    while (end < extract_masks.size() && extract_masks[end] != ' ' && extract_masks[end] != '\t') ++end;
    // Trailing blanks leave an empty word, which ends the walk.
    if (end == at) break;
    std::string mask = extract_masks.substr(at, end - at);
    at = end;
    size_t dot = mask.find('.');
    // Without a dot, npos takes the whole mask as the base, so "*" gives CHECK and "*.*" gives
    // CHECK.EXE.
    std::string base = fill_field(mask.substr(0, dot), "CHECK", 8);
    std::string ext = dot == std::string::npos ? "" : fill_field(mask.substr(dot + 1), "EXE", 3);
    std::string name = ext.empty() ? base : base + "." + ext;
    if (!is_valid_83_name(name.c_str(), static_cast<int>(name.size()))) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}
