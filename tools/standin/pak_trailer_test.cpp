/*
 * Builds small ARC archives in memory and checks that the header walk accepts sound ones and gives
 * a fitting reason for damaged ones. The walk's verdict is the input for reading a PAK comment and
 * for building a new trailer, so those tests walk first. The file tests rewrite a comment on disk
 * and let nomarch, run as a child process, judge the result. They need the nomarch and arc
 * programs installed.
 */
#include "tools/standin/pak_trailer.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"
#include "tools/standin/formats_fixtures.h"

using fixtures::arc_end;
using fixtures::arc_member;

namespace {

arc_verdict walk(const std::string& bytes) { return walk_arc_headers(bytes_of_buffer(bytes.data(), bytes.size())); }

std::string two_members() { return arc_member("HELLO.COM", "hello com") + arc_member("BIG.EXE", std::string(300, 'x')); }

// Lays out one PAK record: the byte 0xFE, a type byte, a 16-bit member number, a 32-bit length,
// then the bytes. Type 1 with member 0 is the archive comment here; type 2 stands for a record
// that a comment change must keep.
std::string record(int type, int member, const std::string& bytes) {
  std::string r = "\xFE";
  r += static_cast<char>(type);
  fixtures::put16(r, static_cast<uint32_t>(member));
  fixtures::put32(r, static_cast<uint32_t>(bytes.size()));
  return r + bytes;
}
// The explicit length keeps the zero byte, where a string made from the literal alone would stop.
const std::string records_end("\xFE\x00", 2);

child_result nomarch_test(const std::string& path) {
  child_options o;
  o.argv = {"nomarch", "-t", path};
  return run_child(o);
}

}  // namespace

TEST(ArcHeaders, GoodArchive) {
  arc_verdict v = walk(two_members() + arc_end());
  EXPECT_TRUE(v.intact) << v.reason;
  ASSERT_EQ(2u, v.members.size());
  EXPECT_EQ("HELLO.COM", v.members[0].name);
  EXPECT_EQ(309u, v.total_original);
  EXPECT_FALSE(v.has_pak_records);
}

TEST(ArcHeaders, FaultsAreNamed) {
  const std::string good = two_members() + arc_end();
  // The first member's size, header included, is also the offset of the second header: the cases
  // below cut 12 bytes into that header or overwrite its first byte.
  const size_t first = arc_member("HELLO.COM", "hello com").size();
  struct fault_case {
    const char* name;
    std::string bytes;
    const char* reason_part;
  } cases[] = {
      {"empty file", "", "empty file"},
      {"only the end marker", arc_end(), "no members"},
      {"garbage", "PK\x03\x04 not an arc", "not an ARC archive"},
      {"cut at a member boundary", two_members(), "end marker missing"},
      {"cut inside the end marker", two_members() + "\x1A", "cut inside the end marker"},
      {"cut inside a header", good.substr(0, first + 12), "cut inside a member header"},
      {"cut inside the data", good.substr(0, good.size() - 40), "runs past the end"},
      {"bad second header", good.substr(0, first) + "X" + good.substr(first + 1), "bad member header"},
      {"unknown method", arc_member("A.COM", "a", 40) + arc_end(), "unknown method 40"},
      {"name without end", [] {
         std::string s = arc_member("A.COM", "a") + arc_end();
         // Bytes 2 to 14 are the 13-byte name field, so filling them all leaves no zero byte to
         // end the name.
         for (int i = 2; i < 15; ++i) s[i] = 'N';
         return s;
       }(), "bad member name"},
      {"stored sizes differ", arc_member("A.COM", "abc", 2, 9999) + arc_end(), "sizes differ"},
      {"junk after the end marker", good + "JUNK", "after the end marker"},
      {"junk after the records", good + record(1, 0, "hi") + records_end + "JUNK", "after the PAK records"},
      {"crushed", arc_member("A.COM", "a") + arc_member("B.EXE", "zz", 10, 50) + arc_end(), "no Linux tool decodes"},
      {"distilled", arc_member("B.EXE", "zz", 11, 50) + arc_end(), "distilled (PAK method 11)"},
  };
  for (const fault_case& c : cases) {
    arc_verdict v = walk(c.bytes);
    EXPECT_FALSE(v.intact) << c.name;
    EXPECT_NE(std::string::npos, v.reason.find(c.reason_part)) << c.name << ": " << v.reason;
  }
  EXPECT_TRUE(walk(arc_member("B.EXE", "zz", 10, 50) + arc_end()).pak_method);
}

TEST(ArcHeaders, TrailersThatAreAllowed) {
  const std::string good = two_members() + arc_end();
  std::string with_records = good + record(2, 1, "SUB\\") + record(1, 0, "Old comment") + records_end;
  arc_verdict v = walk(with_records);
  EXPECT_TRUE(v.intact) << v.reason;
  EXPECT_TRUE(v.has_pak_records);
  ASSERT_EQ(2u, v.records.size());
  std::string comment;
  ASSERT_TRUE(read_pak_comment(v, comment));
  EXPECT_EQ("Old comment", comment);

  EXPECT_TRUE(walk(good + std::string(90, '\x1A')).intact);
  std::string old_block = good + std::string(32, ' ');
  // Taken before the next 32 bytes are appended, so it is the offset at which they start. Four
  // marker bytes and this offset close the block.
  uint32_t descriptor = static_cast<uint32_t>(old_block.size());
  old_block += std::string("   \0", 4) + std::string(28, ' ') + "\x50\x4B\xAA\x55";
  fixtures::put32(old_block, descriptor);
  EXPECT_TRUE(walk(old_block).intact) << walk(old_block).reason;
}

TEST(PakTrailer, BuildKeepsOtherRecordsAndReplacesTheComment) {
  arc_verdict v = walk(two_members() + arc_end() + record(1, 0, "old") + record(2, 1, "SUB\\") + records_end);
  ASSERT_TRUE(v.intact) << v.reason;
  // Kept records come first and the new comment last, though the old comment stood in front. An
  // empty comment writes no comment record, and with no other record left the trailer is empty,
  // without even its end mark.
  EXPECT_EQ(record(2, 1, "SUB\\") + record(1, 0, "new") + records_end, build_pak_trailer(v, "new"));
  EXPECT_EQ(record(2, 1, "SUB\\") + records_end, build_pak_trailer(v, ""));
  arc_verdict plain = walk(two_members() + arc_end());
  EXPECT_EQ("", build_pak_trailer(plain, ""));
}

TEST(PakTrailer, CommentTextStopsAtCtrlZ) {
  EXPECT_EQ("a\r\n.\r\nb\r\n", pak_comment_text("a\r\n.\r\nb\r\n\x1A\x1A junk"));
  EXPECT_EQ("no end", pak_comment_text("no end"));
}

TEST(PakTrailer, WrittenCommentReadsBackAndNomarchStillTestsIntact) {
  std::string dir = make_scratch_dir("pak-trailer");
  std::string path = dir + "/FOO.ARC";
  write_file(path, two_members() + arc_end() + record(1, 0, "a much longer old comment than the new one") + records_end);
  // A "." line, blank lines and CR LF ends all stay as they are.
  const std::string comment = "Screened here.\r\n.\r\n\r\nSecond paragraph\r\n";
  std::string error;
  ASSERT_TRUE(write_pak_comment(path, comment, error)) << error;
  std::string bytes = read_file(path);
  // The old comment has 42 bytes and the new one 39, so the file must shrink by 3; comparing the
  // whole file would show any old bytes left at its end.
  EXPECT_EQ(two_members() + arc_end() + record(1, 0, comment) + records_end, bytes);
  arc_verdict v = walk(bytes);
  std::string back;
  ASSERT_TRUE(read_pak_comment(v, back));
  EXPECT_EQ(comment, back);
  child_result r = nomarch_test(path);
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;

  // A second rewrite with an empty comment leaves a plain ARC file.
  ASSERT_TRUE(write_pak_comment(path, "", error)) << error;
  EXPECT_EQ(two_members() + arc_end(), read_file(path));

  // Without an end marker the archive is not intact, so the write must fail, name the file in its
  // error and leave the bytes as they were.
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
  archive_bytes b;
  std::string error;
  ASSERT_TRUE(open_archive_bytes(path, b, error)) << error;
  arc_verdict v = walk_arc_headers(b);
  // The verdict is still read after this, so the fields checked below must not depend on the open
  // archive.
  close_archive_bytes(b);
  EXPECT_TRUE(v.intact) << v.reason;
  EXPECT_EQ(2u, v.members.size());
  // 2004 bytes of A.COM and 8 of B.EXE.
  EXPECT_EQ(2012u, v.total_original);
  ASSERT_TRUE(write_pak_comment(path, "Hello\r\n", error)) << error;
  EXPECT_EQ(0, nomarch_test(path).exit_code);
  o.argv = {"arc", "t", "REAL.ARC"};
  EXPECT_EQ(0, run_child(o).exit_code);
  remove_tree(dir);
}
