// The zip reader on any bytes, from memory and from a file: what it accepts
// is one whole archive, every byte of it in exactly one header or entry;
// the copy of chosen members it writes reads back as the same members;
// every selected member is in exactly one extraction round; a listing of
// its own names agrees with it; the comment replacement round-trips; and
// unzip's test output shaped for the report, whatever it holds, and
// libarchive's complaint about the bytes read as a stream are printable
// text only.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "formats/zip_directory.h"
#include "formats/zip_member_data.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/archive_files.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/zip_selection.h"
#include "tools/standin/zip_stream_list.h"
#include "tools/standin/zip_test_report.h"

using namespace standin;

namespace {

const char target[] = "zip_directory";

bool same_directory(const formats::zip_directory& a, const formats::zip_directory& b) {
  return a.entries == b.entries && a.total_original == b.total_original && a.any_encrypted == b.any_encrypted &&
         a.names == b.names;
}

bool report_text(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    for (unsigned char c : line)
      if ((c < 0x20 && c != '\t') || c > 0x7E) return false;
  return true;
}

// Local entries from 0 to the central directory, central entries from there
// to the end record, the comment, then only padding.
void check_accounting(const formats::zip_directory& dir, const std::vector<unsigned char>& bytes) {
  std::vector<const formats::zip_member*> by_offset;
  for (const formats::zip_member& m : dir.members) by_offset.push_back(&m);
  std::sort(by_offset.begin(), by_offset.end(), [](const formats::zip_member* a, const formats::zip_member* b) {
    return a->local_offset < b->local_offset;
  });
  uint64_t pos = 0;
  for (const formats::zip_member* m : by_offset) {
    FUZZ_CHECK(target, m->local_offset == pos && m->local_end > pos, "a gap or an overlap among the local entries");
    FUZZ_CHECK(target, m->local_name == m->name, "local and central names differ");
    pos = m->local_end;
  }
  FUZZ_CHECK(target, pos == dir.central_offset, "bytes between the members and the central directory");
  pos = dir.central_offset;
  for (const formats::zip_member& m : dir.members) {
    FUZZ_CHECK(target, m.central_offset == pos, "a gap in the central directory");
    pos += m.central_size;
  }
  FUZZ_CHECK(target, pos == dir.end_record_offset, "bytes between the central directory and the end record");
  uint64_t end = dir.end_record_offset + 22 + dir.comment_length;
  FUZZ_CHECK(target, end <= bytes.size(), "the comment runs past the file");
  FUZZ_CHECK(target, is_transfer_padding(bytes.data() + end, bytes.size() - end), "data after the end record");
}

// A copy of the chosen members is an archive of its own with just them.
void check_subset(const std::string& root, const formats::zip_directory& dir, const std::vector<size_t>& chosen) {
  std::string path = root + "/SUBSET.ZIP";
  unlink(path.c_str());
  std::string error;
  FUZZ_CHECK(target, write_zip_subset(root + "/FOO.ZIP", dir, chosen, path, error), "the subset: " + error);
  std::string text = fuzz_read_file(path);
  std::vector<unsigned char> copy(text.begin(), text.end());
  unlink(path.c_str());
  formats::zip_directory back;
  FUZZ_CHECK(target, formats::read_zip_directory_bytes(copy, "SUBSET.ZIP", back, error),
             "the subset does not read: " + error);
  FUZZ_CHECK(target, back.members.size() == chosen.size(), "the subset holds other members");
  for (size_t i = 0; i < chosen.size(); ++i) {
    const formats::zip_member& a = dir.members[chosen[i]];
    const formats::zip_member& b = back.members[i];
    FUZZ_CHECK(target, a.name == b.name && a.crc == b.crc && a.compressed == b.compressed && a.original == b.original,
               "a member changed in the subset");
  }
}

// No two members of one round meet on a path: the keys of their names
// differ, and none is a folder of another's.
void check_rounds(const formats::zip_directory& dir) {
  std::vector<size_t> selected = select_zip_members(dir, {"*.com", "*.exe", "*.ovr"});
  std::vector<int> seen(dir.members.size(), 0);
  for (const std::vector<size_t>& round : plan_zip_rounds(dir, selected)) {
    std::map<std::string, size_t> owner;
    for (size_t index : round) {
      ++seen[index];
      if (round.size() < 2) continue;
      for (const std::string& name : dir.members[index].all_names()) {
        std::string key = zip_path_key(name);
        FUZZ_CHECK(target, !key.empty(), "an unpredictable name shares a round");
        auto found = owner.emplace(key, index).first;
        FUZZ_CHECK(target, found->second == index, "two members of one round meet on " + escape_upload_text(key));
      }
    }
    for (const auto& entry : owner)
      for (size_t slash = entry.first.find('/'); slash != std::string::npos; slash = entry.first.find('/', slash + 1)) {
        auto file = owner.find(entry.first.substr(0, slash));
        FUZZ_CHECK(target, file == owner.end() || file->second == entry.second,
                   "a member of a round is a folder of another's");
      }
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    bool chosen = std::find(selected.begin(), selected.end(), i) != selected.end();
    FUZZ_CHECK(target, seen[i] == (chosen ? 1 : 0), "a member is not in exactly the rounds it was selected for");
  }
}

}  // namespace

int fuzz_zip_directory(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  std::string as_text(data, data + size);
  // The bytes as unzip's test output: the report shows them as text only.
  for (bool passed : {false, true}) {
    zip_test_report shaped = shape_zip_test_output(as_text, "FOO.ZIP", formats::zip_directory(), as_text, passed);
    FUZZ_CHECK(target, report_text(shaped.lines), "the shaped test output holds control bytes");
  }

  formats::zip_directory dir;
  std::string reason;
  bool ok = formats::read_zip_directory_bytes(bytes, "FOO.ZIP", dir, reason);

  const std::string& root = fuzz_drive('I');
  std::string host = root + "/FOO.ZIP";
  fuzz_write_file(host, data, size);
  formats::zip_directory from_file;
  std::string file_reason;
  bool file_ok = read_zip_directory(host, "FOO.ZIP", from_file, file_reason);
  FUZZ_CHECK(target, ok == file_ok && reason == file_reason, "the file and the buffer give different verdicts");
  FUZZ_CHECK(target, report_text({reason}), "the reason holds control bytes: " + escape_upload_text(reason));
  // libarchive reads only what the walk found whole, as in the test.
  if (!ok) return 0;
  std::vector<std::string> streamed;
  std::vector<int64_t> streamed_at;
  std::string stream_reason;
  if (!list_zip_as_stream(host, "FOO.ZIP", streamed, streamed_at, stream_reason))
    FUZZ_CHECK(target, report_text({stream_reason}),
               "the stream reason holds control bytes: " + escape_upload_text(stream_reason));
  FUZZ_CHECK(target, same_directory(dir, from_file), "the file and the buffer give different directories");
  FUZZ_CHECK(target, dir.names.size() == dir.entries && dir.members.size() == dir.entries,
             "names and entries disagree");
  check_accounting(dir, bytes);
  // Inside the spans: each member's data read to its last byte by its
  // decoder, or the archive refused with a reason fit for a report.
  std::string data_reason;
  formats::archive_bytes view = formats::bytes_of_buffer(bytes.data(), bytes.size());
  if (!formats::check_zip_member_data(view, "FOO.ZIP", dir, data_reason)) {
    FUZZ_CHECK(target, report_text({data_reason}), "the member data reason holds control bytes: " + data_reason);
  } else {
    for (const formats::zip_member& m : dir.members)
      FUZZ_CHECK(target, (m.flags & 1) != 0 || m.method != 0 || m.compressed == m.original,
                 "a stored member passed with sizes that disagree");
  }

  std::vector<size_t> all, every_other;
  for (size_t i = 0; i < dir.members.size(); ++i) {
    all.push_back(i);
    if (i % 2 == 1) every_other.push_back(i);
  }
  check_subset(root, dir, all);
  check_subset(root, dir, every_other);
  check_rounds(dir);

  // Our own names, in the order of the local headers, are a listing that
  // agrees with us.
  std::vector<const formats::zip_member*> order;
  for (const formats::zip_member& m : dir.members) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(), [](const formats::zip_member* a, const formats::zip_member* b) {
    return a->local_offset < b->local_offset;
  });
  std::vector<std::string> listed;
  std::vector<int64_t> listed_at;
  for (const formats::zip_member* m : order) {
    listed.push_back(m->name);
    listed_at.push_back(static_cast<int64_t>(m->local_offset));
  }
  FUZZ_CHECK(target, stream_listing_agrees(dir, listed, listed_at, "FOO.ZIP", reason),
             "its own names disagree: " + reason);

  // A comment from the operator's comment file: plain DOS text.
  constexpr const char* comments[] = {"", "Screened for viruses.\r\n.\r\nCall again!\r\n", "x"};
  std::string text = comments[size % 3];
  std::vector<unsigned char> comment(text.begin(), text.end());
  std::vector<unsigned char> changed, back;
  FUZZ_CHECK(target, formats::replace_zip_comment(bytes, comment, "FOO.ZIP", changed, reason),
             "replace failed: " + reason);
  FUZZ_CHECK(target, formats::read_zip_comment(changed, back), "the re-commented archive cannot be read");
  formats::zip_directory after;
  FUZZ_CHECK(target, formats::read_zip_directory_bytes(changed, "FOO.ZIP", after, reason),
             "the re-commented directory: " + reason);
  FUZZ_CHECK(target, after.end_record_offset == dir.end_record_offset, "the re-comment moved the end record");
  FUZZ_CHECK(target, back == comment, "the comment did not read back");
  FUZZ_CHECK(target, same_directory(dir, after), "the directory changed with the comment");
  return 0;
}
