// The ARC/PAK header walker and the comment trailer on any bytes: the
// walk is consistent, and on an archive that walks intact a new comment
// written in memory and through write_pak_comment reads back exactly, with
// the members and the other records unchanged.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/pak_trailer.h"

namespace {

const char target[] = "arc_headers";

arc_verdict walk(const std::string& bytes) { return walk_arc_headers(bytes_of_buffer(bytes.data(), bytes.size())); }

// The records that are not the archive comment, in order.
std::string other_records(const arc_verdict& v) {
  std::string out;
  for (const pak_record& r : v.records) {
    if (r.type == 1 && r.member == 0) continue;
    out += std::to_string(r.type) + ":" + std::to_string(r.member) + ":" + r.bytes + "|";
  }
  return out;
}

void check_same_members(const arc_verdict& a, const arc_verdict& b, const char* what) {
  FUZZ_CHECK(target, a.members.size() == b.members.size(), std::string(what) + ": the member count changed");
  for (size_t i = 0; i < a.members.size(); ++i)
    FUZZ_CHECK(target,
               a.members[i].name == b.members[i].name && a.members[i].header_offset == b.members[i].header_offset &&
                   a.members[i].compressed_size == b.members[i].compressed_size,
               std::string(what) + ": member " + std::to_string(i + 1) + " changed");
  FUZZ_CHECK(target, a.end_marker == b.end_marker, std::string(what) + ": the end marker moved");
}

}  // namespace

int fuzz_arc_headers(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  arc_verdict v = walk(input);
  FUZZ_CHECK(target, v.intact == v.reason.empty(), "a verdict and its reason disagree");
  FUZZ_CHECK(target, !v.pak_method || !v.intact, "a PAK method passed as intact");
  if (!v.intact) return 0;
  FUZZ_CHECK(target, !v.members.empty(), "an intact archive without members");
  FUZZ_CHECK(target, v.end_marker + 2 <= size && data[v.end_marker] == 0x1A && data[v.end_marker + 1] == 0,
             "the end marker is not where it is said to be");
  uint64_t previous_end = 0;
  for (const arc_member& m : v.members) {
    FUZZ_CHECK(target, m.header_offset == previous_end, "members do not follow each other");
    previous_end = m.header_offset + (m.method == 1 ? 25 : 29) + m.compressed_size;
    FUZZ_CHECK(target, previous_end <= size, "a member runs past the file");
  }
  FUZZ_CHECK(target, previous_end == v.end_marker, "the end marker does not follow the last member");

  // The comment: none, a short DOS text, or bytes of the input itself.
  std::string comment;
  if (size % 3 == 1) comment = "Screened for viruses.\r\nCall again!\r\n";
  if (size % 3 == 2) comment = input.substr(0, std::min<size_t>(size, 300));
  std::string rewritten = input.substr(0, static_cast<size_t>(v.end_marker) + 2) + build_pak_trailer(v, comment);
  arc_verdict after = walk(rewritten);
  FUZZ_CHECK(target, after.intact, "the re-commented archive is not intact: " + after.reason);
  check_same_members(v, after, "in memory");
  std::string back;
  bool has = read_pak_comment(after, back);
  FUZZ_CHECK(target, comment.empty() ? !has : (has && back == comment), "the comment did not read back");
  FUZZ_CHECK(target, other_records(v) == other_records(after), "the other records changed");
  // A second re-comment with the same text changes nothing.
  FUZZ_CHECK(target, rewritten.substr(0, static_cast<size_t>(after.end_marker) + 2) + build_pak_trailer(after, comment) == rewritten,
             "re-commenting twice differs from once");

  const std::string& root = fuzz_drive('H');
  std::string host = root + "/FOO.ARC";
  fuzz_write_file(host, data, size);
  std::string error;
  FUZZ_CHECK(target, write_pak_comment(host, comment, error), "write_pak_comment failed: " + error);
  FUZZ_CHECK(target, fuzz_read_file(host) == rewritten, "the file differs from the archive built in memory");
  return 0;
}
