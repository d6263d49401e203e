// ARJ c: the re-comment from a response file, and upload names that begin
// with a dash.
#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/arj_headers.h"

#include "tools/standin/role_arj_fixture.h"

using namespace test_support;

namespace {

// Each round builds an archive, hands the response text to the c command, then reads the comment
// back from the rewritten header with the walker. The response names the comment file after a "!",
// and its line end is optional.
TEST_F(ArjRole, RecommentFromResponseFile) {
  std::string lines20;
  for (int i = 1; i <= 20; ++i) lines20 += "line " + std::to_string(i) + "\r\n";
  std::string first16 = lines20.substr(0, lines20.find("line 17"));
  struct comment_case {
    const char* label;
    std::string comment_file;
    std::string response;
    std::string stored;
  } cases[] = {
      {"CR LF response line, dot line kept", "Hello\r\n.\r\nBye\r\n", "!C:\\BBS\\ARJCMT.$$$\r\n",
       "Hello\r\n.\r\nBye\r\n"},
      {"response line without line end", "one line\r\n", "!C:\\BBS\\ARJCMT.$$$", "one line\r\n"},
      {"cut to 16 lines", lines20, "!C:\\BBS\\ARJCMT.$$$\r\n", first16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new archive each round: a comment left by the previous case could otherwise satisfy this
    // one.
    write_file(drive.upload + "/FOO.ARJ", real_arj({{"A.COM", "MZ com", 0}}));
    write_file(drive.root + "/BBS/ARJCMT.$$$", c.comment_file);
    child_result r = run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &c.response);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    formats::arj_walk walk;
    std::string reason;
    // A failed walk would leave nothing worth comparing, so ASSERT ends the whole test here,
    // remaining cases included.
    ASSERT_TRUE(formats::walk_arj_headers(bytes_of(read_file(drive.upload + "/FOO.ARJ")), "FOO.ARJ", walk, reason))
        << reason;
    EXPECT_EQ(c.stored, walk.archive_comment);
    // The real arj tests the result as well, so a header that only the walker can read does not
    // pass.
    EXPECT_EQ(0, run_tool(drive.upload, {"arj", "t", "-+", "FOO.ARJ"}).exit_code);
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}

// The re-comment replaces the archive's comment and nothing else: every
// chapter of a chapter archive stays, each member keeps its own comment
// (scanned with the archive), and the result still passes its test.
TEST_F(ArjRole, RecommentKeepsEveryChapterAndMemberComment) {
  // The first archive holds A.COM twice, because its data changed between chapters, plus B.EXE;
  // the second has both kinds of comment, so replacing one can be told from losing the other.
  struct kept_case {
    const char* label;
    std::string archive;
  } cases[] = {
      {"chapter archive", chapter_arj({{{"A.COM", "MZ one", 0}}, {{"A.COM", "MZ two", 0}, {"B.EXE", "MZ b", 0}}})},
      {"member comments", commented_arj({{"A.COM", "MZ com", 0}}, "old comment\r\n", "about A.COM\r\n")},
  };
  write_file(drive.root + "/BBS/ARJCMT.$$$", "Screened.\r\n");
  const std::string response = "!C:\\BBS\\ARJCMT.$$$\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    formats::arj_walk before, after;
    std::string reason;
    ASSERT_TRUE(formats::walk_arj_headers(bytes_of(c.archive), "FOO.ARJ", before, reason)) << reason;
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &response);
    EXPECT_EQ(0, r.exit_code) << r.out;
    ASSERT_TRUE(formats::walk_arj_headers(bytes_of(read_file(drive.upload + "/FOO.ARJ")), "FOO.ARJ", after, reason))
        << reason;
    // Equality, not a search: in the second case the text "old comment" must be gone, not merely
    // followed by the new one.
    EXPECT_EQ("Screened.\r\n", after.archive_comment);
    EXPECT_EQ(before.chapter, after.chapter);
    // Must stop on a mismatch, because the loop indexes after.entries by the size of
    // before.entries and would run past a shorter list.
    ASSERT_EQ(before.entries.size(), after.entries.size());
    for (size_t i = 0; i < before.entries.size(); ++i) {
      EXPECT_EQ(before.entries[i].name, after.entries[i].name);
      EXPECT_EQ(before.entries[i].comment, after.entries[i].comment);
    }
    child_result t = test();
    EXPECT_EQ(0, t.exit_code) << t.out;
  }
}

// One archive re-commented with one comment gives the same bytes every
// time, a second re-comment of the result included, whenever it runs: a
// run stopped after publishing an upload and before deleting it is told
// from a changed upload by those bytes, by the next run's move.
TEST_F(ArjRole, TheSameCommentAlwaysGivesTheSameBytes) {
  std::string original = real_arj({{"A.COM", "MZ com", 0}});
  write_file(drive.root + "/BBS/ARJCMT.$$$", "Screened.\r\n");
  const std::string response = "!C:\\BBS\\ARJCMT.$$$\r\n";
  write_file(drive.upload + "/FOO.ARJ", original);
  ASSERT_EQ(0, run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &response).exit_code);
  std::string once = read_file(drive.upload + "/FOO.ARJ");
  // arj's stamp has a resolution of two seconds.
  sleep(3);
  // This run's input is the already commented archive. The pause was longer than one step of the
  // stamp, so a time taken from the clock would change the bytes and fail the comparison.
  ASSERT_EQ(0, run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &response).exit_code);
  EXPECT_EQ(once, read_file(drive.upload + "/FOO.ARJ")) << "the second re-comment changed the bytes";
  write_file(drive.upload + "/FOO.ARJ", original);
  ASSERT_EQ(0, run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &response).exit_code);
  EXPECT_EQ(once, read_file(drive.upload + "/FOO.ARJ")) << "a later re-comment of the same upload differs";
  EXPECT_EQ(0, test().exit_code);
}

TEST_F(ArjRole, RecommentFailuresLeaveTheArchiveAlone) {
  std::string good = real_arj({{"A.COM", "MZ com", 0}});
  std::string broken = good;
  // Offset 10 lies in the header block that starts at 4, behind the id and the size word; the
  // flipped bit makes the CRC stored after the block disagree.
  broken[10] ^= 0x10;  // main header CRC
  write_file(drive.root + "/BBS/ARJCMT.$$$", "comment\r\n");
  struct failure_case {
    const char* label;
    std::string archive;
    std::string response;
  } cases[] = {
      {"broken header", broken, "!C:\\BBS\\ARJCMT.$$$\r\n"},
      {"missing comment file", good, "!C:\\BBS\\NONE.$$$\r\n"},
      {"response without !", good, "C:\\BBS\\ARJCMT.$$$\r\n"},
      {"empty response", good, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &c.response);
    EXPECT_NE(0, r.exit_code);
    // Compared byte for byte with the input, so even a rewrite that still passes arj's test would
    // count as a change.
    EXPECT_EQ(c.archive, read_file(drive.upload + "/FOO.ARJ"));
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}
TEST_F(ArjRole, NamesBeginningWithADashAreNames) {
  const std::string archive = dos_arj({{"A.COM", "MZ com", 0}});
  write_file(drive.root + "/BBS/ARJCMT.$$$", "Screened.\r\n");
  const std::string response = "!C:\\BBS\\ARJCMT.$$$\r\n";
  for (const char* name : {"C:\\UPLOAD\\-T.ARJ", "-T.ARJ"}) {
    SCOPED_TRACE(name);
    // Both spellings reach the same file, so without this the A.COM from the first round would
    // satisfy the second round's listing.
    clear_work();
    // Written anew because the c command at the end of a round changes it.
    write_file(drive.upload + "/-T.ARJ", archive);
    child_result e = run_standin(drive, "arj.exe", {"e", name, "\\UPLOAD\\WORK\\", "*.com", "*.exe", "*.ovr"});
    EXPECT_EQ(0, e.exit_code) << e.out;
    EXPECT_EQ((std::vector<std::string>{"A.COM"}), folder_names(drive.work));
    child_result t = run_standin(drive, "arj.exe", {"t", name});
    EXPECT_EQ(0, t.exit_code) << t.out;
    // Either spelling is expected to reach arj as ./-T.ARJ, whose first character is no dash, so
    // it cannot be read as an option.
    EXPECT_NE(std::string::npos, t.out.find("Processing archive: ./-T.ARJ")) << t.out;
    child_result c = run_standin(drive, "arj.exe", {"c", name}, {}, &response);
    EXPECT_EQ(0, c.exit_code) << c.out;
    formats::arj_walk walk;
    std::string reason;
    ASSERT_TRUE(formats::walk_arj_headers(bytes_of(read_file(drive.upload + "/-T.ARJ")), "-T.ARJ", walk, reason))
        << reason;
    EXPECT_EQ("Screened.\r\n", walk.archive_comment);
  }
  EXPECT_EQ((std::vector<std::string>{"-T.ARJ", "WORK"}), folder_names(drive.upload));
}

}  // namespace
