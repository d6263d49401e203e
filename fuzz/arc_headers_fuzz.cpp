// The ARC/PAK header walker and the comment trailer on any bytes: the
// walk is consistent and accounts for every byte (members, the end marker,
// then only records, the older comment block or transfer padding); on an
// archive that walks intact a new comment written in memory and through
// write_pak_comment reads back exactly, with the members and the other
// records unchanged; and nomarch's listing of it, as nomarch writes one,
// reads back and agrees with the walk. The same bytes read as a listing
// never break the listing reader.
#include <cstdio>
#include <set>
#include <string>

#include "formats/arc_headers.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/archive_files.h"
#include "tools/standin/pak_nomarch.h"
#include "tools/standin/upload_text.h"

using namespace standin;

namespace {

const char target[] = "arc_headers";

formats::arc_verdict walk(const std::string& bytes) {
  return formats::walk_arc_headers(formats::bytes_of_buffer(bytes.data(), bytes.size()));
}

// The records that are not the archive comment, in order.
// The records a re-comment keeps: every one but the remarks, which are
// the uploader's text and go with the old comment.
std::string other_records(const formats::arc_verdict& v) {
  std::string out;
  for (const formats::pak_record& r : v.records) {
    if (r.type == 1) continue;
    out += std::to_string(r.type) + ":" + std::to_string(r.member) + ":" + r.bytes + "|";
  }
  return out;
}

void check_same_members(const formats::arc_verdict& a, const formats::arc_verdict& b, const char* what) {
  FUZZ_CHECK(target, a.members.size() == b.members.size(), std::string(what) + ": the member count changed");
  for (size_t i = 0; i < a.members.size(); ++i)
    FUZZ_CHECK(target,
               a.members[i].name == b.members[i].name && a.members[i].header_offset == b.members[i].header_offset &&
                   a.members[i].compressed_size == b.members[i].compressed_size,
               std::string(what) + ": member " + std::to_string(i + 1) + " changed");
  FUZZ_CHECK(target, a.end_marker == b.end_marker, std::string(what) + ": the end marker moved");
}

// The listing "nomarch -lvU" writes for the walked members.
std::string listing_of(const formats::arc_verdict& v) {
  std::string out;
  for (const formats::arc_member& m : v.members) {
    char line[160];
    std::snprintf(line, sizeof line, "%-13s\t%d (Stored)\t%9llu %9llu  1994-06-01 12:00  %04X\n",
                  nomarch_shown_name(m.name).c_str(), m.method, static_cast<unsigned long long>(m.compressed_size),
                  static_cast<unsigned long long>(m.original_size), static_cast<unsigned>(m.crc));
    out += line;
  }
  return out;
}

void check_listing_reader(const std::string& input) {
  std::vector<nomarch_entry> entries;
  std::string error;
  bool read = parse_nomarch_listing(input, entries, error);
  FUZZ_CHECK(target, read == error.empty(), "the listing reader's answer and its error disagree");
  if (!read) return;
  size_t lines = 0;
  for (size_t at = 0; at < input.size(); ++lines) {
    size_t end = input.find('\n', at);
    at = end == std::string::npos ? input.size() : end + 1;
  }
  FUZZ_CHECK(target, entries.size() == lines, "a listing read back with another number of entries than lines");
}

// Every byte after the end marker is records, the older comment block or
// fewer than transfer_padding_limit bytes of padding.
void check_accounted(const uint8_t* data, size_t size, const formats::arc_verdict& v) {
  uint64_t at = v.end_marker + 2;
  std::set<std::pair<int, int>> seen;
  if (v.has_pak_records) {
    for (const formats::pak_record& r : v.records) {
      FUZZ_CHECK(target, data[at] == 0xFE && data[at + 1] == r.type, "a record is not where the walk read it");
      FUZZ_CHECK(target, r.type == 1 || r.type == 2, "a record of an unknown type passed");
      FUZZ_CHECK(target, static_cast<size_t>(r.member) <= v.members.size() && (r.type == 1 || r.member > 0),
                 "a record for a member the archive does not hold passed");
      FUZZ_CHECK(target, seen.insert({r.type, r.member}).second, "two records of one kind for one member passed");
      at += 8 + r.bytes.size();
    }
    FUZZ_CHECK(target, at + 2 <= size && data[at] == 0xFE && data[at + 1] == 0, "the records are not closed");
    at += 2;
  }
  bool padding = size - at < transfer_padding_limit;
  for (uint64_t i = at; i < size && padding; ++i) padding = data[i] == 0x1A || data[i] == 0x00;
  bool old_block = !v.has_pak_records && size >= at + 72 && data[size - 8] == 0x50 && data[size - 7] == 0x4B &&
                   data[size - 6] == 0xAA && data[size - 5] == 0x55;
  FUZZ_CHECK(target, padding || old_block, "bytes after the end passed that are neither records nor padding");
  for (size_t i = 0; i < v.members.size(); ++i) formats::pak_member_path(v, i);
}

}  // namespace

int fuzz_arc_headers(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  check_listing_reader(input);
  formats::arc_verdict v = walk(input);
  FUZZ_CHECK(target, v.intact == v.reason.empty(), "a verdict and its reason disagree");
  FUZZ_CHECK(target, !v.pak_method || !v.intact, "a PAK method passed as intact");
  if (!v.intact) return 0;
  FUZZ_CHECK(target, !v.members.empty(), "an intact archive without members");
  FUZZ_CHECK(target, v.end_marker + 2 <= size && data[v.end_marker] == 0x1A && data[v.end_marker + 1] == 0,
             "the end marker is not where it is said to be");
  uint64_t previous_end = 0;
  for (const formats::arc_member& m : v.members) {
    FUZZ_CHECK(target, m.header_offset == previous_end, "members do not follow each other");
    previous_end = m.header_offset + (m.method == 1 ? 25 : 29) + m.compressed_size;
    FUZZ_CHECK(target, previous_end <= size, "a member runs past the file");
  }
  FUZZ_CHECK(target, previous_end == v.end_marker, "the end marker does not follow the last member");
  check_accounted(data, size, v);
  bool listable = true;
  for (const formats::arc_member& m : v.members)
    for (char c : nomarch_shown_name(m.name)) listable = listable && c != '\t' && c != '\n';
  if (listable) {
    std::vector<nomarch_entry> entries;
    std::string error;
    FUZZ_CHECK(target, parse_nomarch_listing(listing_of(v), entries, error),
               "a listing of the walk does not read: " + error);
    FUZZ_CHECK(target, compare_with_nomarch(v, entries).empty(), "a listing of the walk disagrees with it");
  }

  // The comment: none, a short DOS text, or bytes of the input itself.
  std::string comment;
  if (size % 3 == 1) comment = "Screened for viruses.\r\nCall again!\r\n";
  if (size % 3 == 2) comment = input.substr(0, std::min<size_t>(size, 300));
  std::string rewritten =
      input.substr(0, static_cast<size_t>(v.end_marker) + 2) + formats::build_pak_trailer(v, comment);
  formats::arc_verdict after = walk(rewritten);
  FUZZ_CHECK(target, after.intact, "the re-commented archive is not intact: " + after.reason);
  check_same_members(v, after, "in memory");
  std::string back;
  bool has = formats::read_pak_comment(after, back);
  FUZZ_CHECK(target, comment.empty() ? !has : (has && back == comment), "the comment did not read back");
  FUZZ_CHECK(target, other_records(v) == other_records(after), "the other records changed");
  // A second re-comment with the same text changes nothing.
  FUZZ_CHECK(
      target,
      rewritten.substr(0, static_cast<size_t>(after.end_marker) + 2) + formats::build_pak_trailer(after, comment) ==
          rewritten,
      "re-commenting twice differs from once");

  const std::string& root = fuzz_drive('H');
  std::string host = root + "/FOO.ARC";
  fuzz_write_file(host, data, size);
  std::string error;
  FUZZ_CHECK(target, write_pak_comment(host, comment, error), "write_pak_comment failed: " + error);
  FUZZ_CHECK(target, fuzz_read_file(host) == rewritten, "the file differs from the archive built in memory");
  return 0;
}
