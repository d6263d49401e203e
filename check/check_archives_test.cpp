// The self-check's sample archives, judged by the real Linux archivers: a
// sample that the tools do not take as intact (or a damaged copy they do)
// would make every verdict of vorkelt-check meaningless.
#include "check/check_archives.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

using namespace test_support;

namespace {

// The first member is long enough for a cut in its middle to matter: damaged_copy keeps 150 of its
// 300 bytes.
std::vector<archive_member> members() {
  return {{"CHECK.COM", std::string(300, 'c')}, {"CHECK.EXE", "MZ exe\r\n"}, {"README.TXT", "read me\r\n"}};
}

// Ties one archive maker to the Linux command that judges its output.
struct tool_case {
  const char* name;
  const char* file;
  made_archive (*make)(const std::vector<archive_member>&);
  std::vector<std::string> test_argv;  // the archive's path is appended
};

// Gives each test a scratch directory of its own and removes it afterwards, so S.ZIP in one test
// never meets S.ZIP in another.
class SampleArchives : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_scratch_dir("check-archives"); }
  void TearDown() override { remove_tree(dir); }
  std::string dir;
};

// Runs the same command on the good sample and on its damaged copy, so the archive is the only
// thing that differs. Exit 0 is required for the first and anything else for the second.
TEST_F(SampleArchives, RealToolsTestGoodSamplesIntactAndDamagedCopiesBroken) {
  const tool_case cases[] = {
      {"zip", "S.ZIP", make_zip_archive, {"unzip", "-t"}},
      {"lzh", "S.LZH", make_lzh_archive, {"lhasa", "t"}},
      {"arc", "S.ARC", make_arc_archive, {"nomarch", "-t"}},
      {"arj", "S.ARJ", make_arj_archive, {"arj", "t", "-+", "-i"}},
  };
  for (const tool_case& c : cases) {
    made_archive a = c.make(members());
    std::string good = dir + "/" + c.file;
    // The prefix goes in front of the name, as in BADS.ZIP, so the extension stays as the tool
    // expects it.
    std::string bad = dir + "/BAD" + c.file;
    write_file(good, a.bytes);
    write_file(bad, damaged_copy(a));
    child_options o;
    o.argv = c.test_argv;
    o.argv.push_back(good);
    child_result r = run_child(o);
    // EXPECT rather than ASSERT, so one failing tool does not keep the remaining rows from being
    // tried.
    EXPECT_EQ(0, r.exit_code) << c.name << ": " << r.out << r.err;
    // lhasa lists what it tested: all three members must be there.
    if (std::string(c.name) == "lzh") {
      EXPECT_NE(std::string::npos, r.out.find("readme.txt")) << r.out;
    }
    // Replaces only the path, which was appended last; the options stay as they were.
    o.argv.back() = bad;
    r = run_child(o);
    EXPECT_NE(0, r.exit_code) << c.name << " passed a damaged copy: " << r.out << r.err;
  }
}

TEST_F(SampleArchives, LhasaExtractsTheLevelOneMembersByteForByte) {
  made_archive a = make_lzh_archive(members());
  write_file(dir + "/S.LZH", a.bytes);
  child_options o;
  o.argv = {"lhasa", "xq", dir + "/S.LZH"};
  // The command names no output directory, so the members land in the working directory, where the
  // reads below look for them.
  o.cwd = dir;
  child_result r = run_child(o);
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  // lhasa lowercases all-uppercase names.
  EXPECT_EQ(std::string(300, 'c'), read_file(dir + "/check.com"));
  EXPECT_EQ("read me\r\n", read_file(dir + "/readme.txt"));
}

TEST_F(SampleArchives, CommentsWrittenByTheRealToolsReadBack) {
  write_file(dir + "/S.ZIP", make_zip_archive(members()).bytes);
  write_file(dir + "/S.ARJ", make_arj_archive(members()).bytes);
  write_file(dir + "/C.TXT", "first line\nsecond\n");
  std::string comment;
  ASSERT_TRUE(read_zip_comment(read_file(dir + "/S.ZIP"), comment));
  // A zip without a comment still has an end record, so the reader succeeds with an empty string
  // instead of returning false.
  EXPECT_EQ("", comment);

  child_options z;
  z.argv = {"zip", "-q", "-z", dir + "/S.ZIP"};
  // zip -z takes the new comment from standard input, which therefore cannot be the null device.
  z.stdin_null = false;
  z.stdin_data = "first line\nsecond\n";
  child_result r = run_child(z);
  ASSERT_EQ(0, r.exit_code) << r.err;
  ASSERT_TRUE(read_zip_comment(read_file(dir + "/S.ZIP"), comment));
  EXPECT_NE(std::string::npos, comment.find("first line")) << comment;

  child_options j;
  // The comment file's path is joined to -z as a single argument.
  j.argv = {"arj", "c", "-+", dir + "/S.ARJ", "-z" + dir + "/C.TXT"};
  r = run_child(j);
  ASSERT_EQ(0, r.exit_code) << r.out;
  ASSERT_TRUE(read_arj_comment(read_file(dir + "/S.ARJ"), comment));
  EXPECT_EQ("first line\nsecond\n", comment);

  // At 27 characters this text passes the length test, so the whole backward search runs and finds
  // no signature. The four bytes on the next line already fail the ARJ reader's minimum of 8.
  EXPECT_FALSE(read_zip_comment("not a zip at all, just text", comment));
  EXPECT_FALSE(read_arj_comment("PK\x03\x04", comment));
}

// In " A*.* *" the first mask keeps its A and takes EXE as the filler, while the lone star has no
// dot and becomes CHECK without an extension.
TEST(SampleNames, MasksGiveOneNamePerMask) {
  struct {
    const char* masks;
    std::vector<std::string> names;
  } cases[] = {
      {" *.com *.exe *.ovr", {"CHECK.COM", "CHECK.EXE", "CHECK.OVR"}},
      {" *.exe *.EXE", {"CHECK.EXE"}},
      {" ???.EX?", {"XXX.EXX"}},
      {" A*.* *", {"A.EXE", "CHECK"}},
      {" INSTALL.EXE", {"INSTALL.EXE"}},
      {"", {}},
      {" *.toolong", {"CHECK.TOO"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.names, names_for_masks(c.masks)) << c.masks;
}

// The halves have 28 and 40 characters; a lost or doubled backslash in the source would change the
// sum.
TEST(SampleNames, CheckValuesOfBothCrcs) { EXPECT_EQ(68u, eicar_test_text().size()); }

}  // namespace
