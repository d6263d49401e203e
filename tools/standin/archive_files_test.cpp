// The walkers on host files opened through the layer, against the real
// lhasa, nomarch and arc.
#include "tools/standin/archive_files.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/lha_headers.h"
#include "formats/lha_test_archives.h"
#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "testing/test_support.h"

using namespace test_support;

using formats::arc_end;
using formats::lzh_member;

namespace {

// Has no end mark; the caller adds it. The length 300 does not fit in one byte (0x012C), so a
// reader taking only the low byte would see 44.
std::string two_lzh_members(int level) {
  return lzh_member(level, "HELLO.COM", "hello com") + lzh_member(level, "BIG.EXE", std::string(300, 'x'));
}

// Works on memory, so there is no descriptor to close afterwards.
formats::arc_verdict walk(const std::string& bytes) {
  return formats::walk_arc_headers(formats::bytes_of_buffer(bytes.data(), bytes.size()));
}

// Also without an end mark: followed by arc_end() it is a whole archive, alone it is a cut-off one
// that write_pak_comment must refuse.
std::string two_members() {
  return formats::arc_member("HELLO.COM", "hello com") + formats::arc_member("BIG.EXE", std::string(300, 'x'));
}

std::string record(int type, int member, const std::string& bytes) {
  return formats::pak_record_bytes(type, member, bytes);
}
const std::string records_end = formats::pak_records_end();

child_result nomarch_test(const std::string& path) {
  child_options o;
  o.argv = {"nomarch", "-t", path};
  return run_child(o);
}

}  // namespace

TEST(LhaHeaders, ReadsAFileInBlocksAndLhasaAgrees) {
  // The fixtures are what lhasa itself accepts, and the file reader gives
  // the same verdict as the buffer.
  std::string dir = make_scratch_dir("lha-headers");
  for (int level : {0, 1, 2}) {
    std::string path = dir + "/L" + std::to_string(level) + ".LZH";
    // A zero byte where the next header would start ends an LZH archive.
    std::string a = two_lzh_members(level) + '\0';
    write_file(path, a);
    formats::archive_bytes b;
    std::string error;
    ASSERT_TRUE(open_archive_bytes(path, b, error)) << error;
    formats::lha_verdict v = formats::walk_lha_headers(b);
    // The walk has finished reading by now, so the verdict can be checked after the close.
    close_archive_bytes(b);
    EXPECT_TRUE(v.intact) << v.reason;
    child_options o;
    o.argv = {"lhasa", "t", path};
    child_result r = run_child(o);
    EXPECT_EQ(0, r.exit_code) << "level " << level << ": " << r.out << r.err;
    // The output is checked besides the status, so a run that reported no member as tested does
    // not pass.
    EXPECT_NE(std::string::npos, r.out.find("Tested")) << "level " << level << ": " << r.out;
  }
  formats::archive_bytes b;
  std::string error;
  // A failed open leaves no descriptor in b, so no close follows.
  EXPECT_FALSE(open_archive_bytes(dir + "/MISSING.LZH", b, error));
  EXPECT_NE(std::string::npos, error.find("MISSING.LZH")) << error;
  remove_tree(dir);
}

TEST(PakTrailer, WrittenCommentReadsBackAndNomarchStillTestsIntact) {
  std::string dir = make_scratch_dir("pak-trailer");
  std::string path = dir + "/FOO.ARC";
  write_file(path,
             two_members() + arc_end() + record(1, 0, "a much longer old comment than the new one") + records_end);
  // A "." line, blank lines and CR LF ends all stay as they are.
  const std::string comment = "Screened here.\r\n.\r\n\r\nSecond paragraph\r\n";
  std::string error;
  ASSERT_TRUE(write_pak_comment(path, comment, error)) << error;
  std::string bytes = read_file(path);
  // The old comment has 42 bytes and the new one 39, so the file must shrink by 3. If it were not
  // cut after the end mark, the last bytes of the old trailer would remain behind the new one.
  EXPECT_EQ(two_members() + arc_end() + record(1, 0, comment) + records_end, bytes);
  formats::arc_verdict v = walk(bytes);
  std::string back;
  ASSERT_TRUE(formats::read_pak_comment(v, back));
  EXPECT_EQ(comment, back);
  child_result r = nomarch_test(path);
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;

  // A second rewrite with an empty comment leaves a plain ARC file.
  ASSERT_TRUE(write_pak_comment(path, "", error)) << error;
  // An empty comment drops the closing records_end along with the record, so the file ends at its
  // end mark.
  EXPECT_EQ(two_members() + arc_end(), read_file(path));

  // With no arc_end() the walk is not intact. The refusal must come before any write, which the
  // unchanged bytes below confirm.
  write_file(path, two_members());
  EXPECT_FALSE(write_pak_comment(path, "x", error));
  EXPECT_NE(std::string::npos, error.find("FOO.ARC")) << error;
  EXPECT_EQ(two_members(), read_file(path));
  remove_tree(dir);
}

TEST(PakTrailer, ArcMadeArchivesWalkAndTakeAComment) {
  // A real compressed archive made by arc: our walker agrees with it and a
  // comment leaves it intact for nomarch and arc.
  std::string dir = make_scratch_dir("pak-arc");
  write_file(dir + "/A.COM", std::string(2000, 'a') + "tail");
  write_file(dir + "/B.EXE", "MZ small");
  child_options o;
  o.cwd = dir;
  o.argv = {"arc", "a", "REAL.ARC", "A.COM", "B.EXE"};
  child_result made = run_child(o);
  ASSERT_EQ(0, made.exit_code) << made.out << made.err;
  std::string path = dir + "/REAL.ARC";
  formats::archive_bytes b;
  std::string error;
  ASSERT_TRUE(open_archive_bytes(path, b, error)) << error;
  formats::arc_verdict v = formats::walk_arc_headers(b);
  close_archive_bytes(b);
  EXPECT_TRUE(v.intact) << v.reason;
  EXPECT_EQ(2u, v.members.size());
  // Sizes before compression: A.COM has 2000 + 4 bytes and B.EXE 8, together 2012.
  EXPECT_EQ(2012u, v.total_original);
  ASSERT_TRUE(write_pak_comment(path, "Hello\r\n", error)) << error;
  EXPECT_EQ(0, nomarch_test(path).exit_code);
  // The trailer lies behind the end mark, and arc itself must still accept the archive with those
  // extra bytes.
  o.argv = {"arc", "t", "REAL.ARC"};
  EXPECT_EQ(0, run_child(o).exit_code);
  remove_tree(dir);
}
