// PKZIP -z: the re-comment from standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/zip_directory.h"
#include "platform/end_journal.h"

#include "tools/standin/role_zip_fixture.h"

using namespace test_support;

namespace {

TEST_F(ZipRole, RecommentStoresStandardInputByteForByte) {
  struct comment_case {
    const char* label;
    std::string input;
    std::string stored;
  } cases[] = {
      {"CR LF lines and a dot line", "Line one\r\n.\r\nafter the dot\r\n", "Line one\r\n.\r\nafter the dot\r\n"},
      {"bare LF kept as it is", "one\ntwo", "one\ntwo"},
      {"DOS end mark ends the text",
       "kept\r\n\x1A"
       "dropped",
       "kept\r\n"},
      {"empty input clears the comment", "", ""},
  };
  for (const comment_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ZIP", make_stored_zip({{"A.COM", "com", 0}}, "old comment"));
    child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &c.input);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    std::vector<unsigned char> comment;
    ASSERT_TRUE(formats::read_zip_comment(bytes_of(read_file(drive.upload + "/FOO.ZIP")), comment));
    EXPECT_EQ(c.stored, std::string(comment.begin(), comment.end()));
    EXPECT_EQ(0, run_tool(drive.upload, {"unzip", "-tqq", "FOO.ZIP"}).exit_code);
    EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
  }
}

TEST_F(ZipRole, RecommentOfARealZipKeepsItIntact) {
  make_real_zip("REAL.ZIP", {{"A.COM", std::string(5000, 'a'), 0}, {"B.EXE", "bbbbbbbbbbbbbbbbbbbbbbbb", 0}},
                {"-z"});  // zip -z with null input: an empty comment record
  std::string comment = "Checked by the screener\r\nCall again!\r\n";
  child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\REAL.ZIP"}, {}, &comment);
  EXPECT_EQ(0, r.exit_code) << r.out;
  child_result listed = run_tool(drive.upload, {"unzip", "-zq", "REAL.ZIP"});
  EXPECT_NE(std::string::npos, listed.out.find("Call again!"));
  EXPECT_EQ(0, run_tool(drive.upload, {"unzip", "-t", "REAL.ZIP"}).exit_code);
}

// An archive whose structure is in doubt is never rewritten. A damaged
// member's data is the test's business, not the re-comment's: only the
// end changes, so every byte before the end record stays as it was.
TEST_F(ZipRole, RecommentLeavesABrokenArchiveAlone) {
  std::string good = good_zip_bytes();
  std::string cases[] = {good.substr(0, good.size() - 5), "not a zip"};
  for (const std::string& before : cases) {
    write_file(drive.upload + "/FOO.ZIP", before);
    std::string comment = "new\r\n";
    child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &comment);
    EXPECT_NE(0, r.exit_code);
    EXPECT_EQ(before, read_file(drive.upload + "/FOO.ZIP"));
    EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
  }
  std::string damaged = good;
  damaged[damaged.find("MZ com") + 1] ^= 0x01;
  write_file(drive.upload + "/FOO.ZIP", damaged);
  std::string comment = "new\r\n";
  child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &comment);
  EXPECT_EQ(0, r.exit_code) << r.out;
  std::string after = read_file(drive.upload + "/FOO.ZIP");
  size_t end_record = damaged.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(std::string::npos, end_record);
  EXPECT_EQ(damaged.substr(0, end_record + 20), after.substr(0, end_record + 20));
  EXPECT_EQ(comment, after.substr(end_record + 22));
  EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
}

// The comment goes into the archive itself: the same file, its mode and
// its DOS attributes kept, no copy beside it, and no journal left behind.
TEST_F(ZipRole, RecommentRewritesOnlyTheEndInPlace) {
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  chmod((drive.upload + "/FOO.ZIP").c_str(), 0640);
  struct stat before;
  ASSERT_EQ(0, stat((drive.upload + "/FOO.ZIP").c_str(), &before));
  std::string comment = "Checked\r\n";
  child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &comment);
  EXPECT_EQ(0, r.exit_code) << r.out;
  struct stat after;
  ASSERT_EQ(0, stat((drive.upload + "/FOO.ZIP").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(0640u, after.st_mode & 0777);
  EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
  child_result listed = run_tool(drive.upload, {"unzip", "-zq", "FOO.ZIP"});
  EXPECT_NE(std::string::npos, listed.out.find("Checked"));
  EXPECT_EQ(0, run_tool(drive.upload, {"unzip", "-tq", "FOO.ZIP"}).exit_code);
}

// The screener's pinned upload is not written: its new end is offered in
// the journal beside it, and the upload with that end is byte for byte what
// the in-place rewrite makes of a copy of it.
TEST_F(ZipRole, RecommentOfThePinnedUploadIsOfferedNotWritten) {
  std::string original = good_zip_bytes();
  std::string comment = "Checked\r\nby the screener\r\n";
  write_file(drive.upload + "/COPY.ZIP", original);
  ASSERT_EQ(0, run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\COPY.ZIP"}, {}, &comment).exit_code);
  std::string rewritten = read_file(drive.upload + "/COPY.ZIP");

  std::string pinned = drive.upload + "/FOO.ZIP";
  write_file(pinned, original);
  child_result r =
      run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {"VORKELT_PIN_AT=" + pinned}, &comment);
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(original, read_file(pinned));
  uint64_t at = 0, size = 0;
  std::string end;
  ASSERT_TRUE(take_offered_end(pinned, at, size, end));
  EXPECT_EQ(original.size(), size);
  EXPECT_EQ(rewritten, original.substr(0, at) + end);
}

}  // namespace
