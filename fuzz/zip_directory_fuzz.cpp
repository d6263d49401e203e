// The zip end record and central directory reader on any bytes, from
// memory and from a file, and the comment replacement on what it accepts:
// the new comment reads back exactly and the directory stays the same.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/zip_directory.h"

namespace {

const char target[] = "zip_directory";

bool same_directory(const zip_directory& a, const zip_directory& b) {
  return a.entries == b.entries && a.total_original == b.total_original && a.any_encrypted == b.any_encrypted &&
         a.names == b.names;
}

}  // namespace

int fuzz_zip_directory(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  zip_directory dir;
  std::string reason;
  bool ok = read_zip_directory_bytes(bytes, "FOO.ZIP", dir, reason);

  const std::string& root = fuzz_drive('I');
  std::string host = root + "/FOO.ZIP";
  fuzz_write_file(host, data, size);
  zip_directory from_file;
  std::string file_reason;
  bool file_ok = read_zip_directory(host, "FOO.ZIP", from_file, file_reason);
  FUZZ_CHECK(target, ok == file_ok && reason == file_reason, "the file and the buffer give different verdicts");
  if (!ok) return 0;
  FUZZ_CHECK(target, same_directory(dir, from_file), "the file and the buffer give different directories");
  FUZZ_CHECK(target, dir.names.size() == dir.entries, "names and entries disagree");
  FUZZ_CHECK(target, dir.end_record_offset + 22 + dir.comment_length <= size, "the comment runs past the file");

  // A comment from the operator's comment file: plain DOS text.
  static const char* const comments[] = {"", "Screened for viruses.\r\n.\r\nCall again!\r\n", "x"};
  std::string text = comments[size % 3];
  std::vector<unsigned char> comment(text.begin(), text.end());
  std::vector<unsigned char> changed, back;
  FUZZ_CHECK(target, replace_zip_comment(bytes, comment, "FOO.ZIP", changed, reason), "replace failed: " + reason);
  FUZZ_CHECK(target, read_zip_comment(changed, back), "the re-commented archive cannot be read");
  // An old comment that itself looks like an end record can still win the
  // search; the re-comment role then refuses, since it reads the comment
  // back before the copy replaces the upload. Only an unambiguous archive
  // must round-trip.
  zip_directory after;
  FUZZ_CHECK(target, read_zip_directory_bytes(changed, "FOO.ZIP", after, reason), "the re-commented directory: " + reason);
  if (after.end_record_offset == dir.end_record_offset) {
    FUZZ_CHECK(target, back == comment, "the comment did not read back");
    FUZZ_CHECK(target, same_directory(dir, after), "the directory changed with the comment");
  }
  return 0;
}
