// ARJ extracting real archives: what lands, what is refused, and what the
// scanner sees of members that share or dodge a name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/arj_headers.h"
#include "formats/little_endian.h"
#include "tools/standin/role_arj_fixture.h"

using namespace test_support;

namespace {

TEST_F(ArjRole, ExtractionTable) {
  std::string good = real_arj({{"A.COM", "MZ com file", 0}, {"B.EXE", "MZ exe file", 0}, {"README.TXT", "text", 0}});
  std::string damaged = good;
  damaged[damaged.find("MZ exe") + 2] ^= 0x40;
  struct extraction_case {
    const char* label;
    std::string archive;
    int exit_code;  // -1: any failure other than 0 and 11
    std::vector<std::string> landed;
  } cases[] = {
      {"good", good, 0, {"A.COM", "B.EXE"}},
      {"mixed-case names",
       real_arj({{"Mix.Com", "m", 0}, {"lower.exe", "l", 0}, {"UP.OVR", "u", 0}}),
       0,
       {"LOWER.EXE", "MIX.COM", "UP.OVR"}},
      {"masks match nothing", real_arj({{"README.TXT", "only text", 0}}), 11, {}},
      {"damaged member", damaged, -1, {}},
      {"truncated", good.substr(0, good.size() / 2), -1, {}},
      {"empty file", "", -1, {}},
      {"not an archive", "plain text that is no archive", -1, {}},
      {"zip content under an ARJ name", make_stored_zip({{"A.COM", "x", 0}}), -1, {}},
      // arj itself would write a DOS-made "../X" beside the work directory.
      {"parent name", make_stored_arj({{"OK.EXE", "0", 0}, {"../EVIL1.COM", "1", 0}}), -1, {}},
      {"grandparent name", make_stored_arj({{"../../evil2.exe", "2", 0}}), -1, {}},
      {"DOS parent name", make_stored_arj({{"..\\..\\EVIL3.EXE", "3", 0}}), -1, {}},
      {"absolute name", make_stored_arj({{"/tmp/ABSEVIL.OVR", "4", 0}}), -1, {}},
      {"member in a folder", make_stored_arj({{"SUB\\DEEP.EXE", "d", 0}}), 0, {"DEEP.EXE"}},
      {"long name", make_stored_arj({{"averylongname.exe", "x", 0}}), 0, {"AVERYLON.EXE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = extract();
    if (c.exit_code >= 0) {
      EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
      EXPECT_EQ(c.landed, folder_names(drive.work));
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(11, r.exit_code) << r.out;
      // What cannot be extracted is never scanned, so it must not pass its test either.
      EXPECT_NE(0, run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"}).exit_code);
    }
    for (const std::string& path : find_names_containing(drive.root, "EVIL"))
      EXPECT_EQ(0u, path.find(drive.work + "/")) << path;
    EXPECT_FALSE(path_exists("/tmp/ABSEVIL.OVR"));
  }
}

TEST_F(ArjRole, GarbledMembersFailExtractionAndTest) {
  write_file(drive.upload + "/FOO.ARJ", real_arj({{"SECRET.EXE", "MZ secret", 0}}, {"-gpassword"}));
  child_result r = extract();
  EXPECT_NE(0, r.exit_code);
  r = run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"});
  EXPECT_NE(0, r.exit_code) << r.out;
}

// Members arj would write to one file all land under names of their own
// and are scanned: the infected one is never replaced by its clean twin,
// and each landed file is the stored member's exact data.
TEST_F(ArjRole, MembersThatShareANameAreAllScanned) {
  const std::string evil = eicar_text();
  struct flatten_case {
    const char* label;
    std::vector<member> files;  // stored as their base names ("-e")
    std::vector<std::string> landed;
    std::vector<std::string> console;
  } cases[] = {
      {"same name twice, infected first",
       {{"A/EVIL.EXE", evil, 0}, {"B/EVIL.EXE", "MZ clean", 0}},
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"ARJ: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"three of one name",
       {{"A/GAME.COM", "MZ one", 0}, {"B/GAME.COM", evil, 0}, {"C/GAME.COM", "MZ three", 0}},
       {"GAME.COM", "GAME~1.COM", "GAME~2.COM"},
       {"ARJ: GAME.COM is scanned as GAME~1.COM", "ARJ: GAME.COM is scanned as GAME~2.COM"}},
      {"case twins",
       {{"EVIL.EXE", evil, 0}, {"B/evil.exe", "MZ clean", 0}},
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"ARJ: evil.exe is scanned as EVIL~1.EXE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.ARJ", dos_arj(c.files));
    child_result r = extract();
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(c.landed, folder_names(drive.work));
    std::vector<std::string> stored;
    for (const member& f : c.files) stored.push_back(f.data);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, work_contents());
    for (const std::string& line : c.console) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    EXPECT_EQ(1, scan().exit_code) << "the infected member went unscanned";
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}

// arj's own masks ("*.[eE][xX][eE]") skip names that other unpackers write
// as GAME.EXE; every member with such a name is extracted and scanned, and
// only plain 8.3 names no mask matches are left out.
TEST_F(ArjRole, NamesThatSlipPastTheMasksAreScanned) {
  struct name_case {
    const char* name;
    bool scanned;
  } cases[] = {
      {"GAME.EXE.", true},       {"GAME.EXE ", true}, {"GAME.EXE;1", true}, {"GAME.EXE:ads", true}, {"GAME.EXEQ", true},
      {"G\xC3\x81ME.TXT", true}, {"GAME.exe", true},  {"GAME.TXT", false},  {"README", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    write_file(drive.upload + "/FOO.ARJ", dos_arj({{c.name, eicar_text(), 0}, {"PLAIN.DOC", "text", 0}}));
    child_result r = extract();
    if (c.scanned) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ((std::vector<std::string>{eicar_text()}), work_contents());
      EXPECT_EQ(1, scan().exit_code);
    } else {
      EXPECT_EQ(11, r.exit_code) << r.out;
      EXPECT_TRUE(folder_names(drive.work).empty());
    }
  }
}

// A chapter archive made by "arj ac": arj on its own reads only the last
// chapter, but an unpacker may ask for any, so every chapter's members land
// and are scanned (a member left unchanged is one entry for its chapters,
// written once), and the whole archive passes its test. A chapter byte that arj reads otherwise
// than the walk holds the archive.
TEST_F(ArjRole, EveryChapterIsExtractedScannedAndTested) {
  const std::string evil = eicar_text();
  std::string archive = chapter_arj({{{"GAME.EXE", evil, 0}, {"KEEP.COM", "MZ keep", 0}},
                                     {{"GAME.EXE", "MZ clean game", 0}, {"KEEP.COM", "MZ keep", 0}},
                                     {{"LAST.OVR", "MZ last", 0}}});
  write_file(drive.upload + "/FOO.ARJ", archive);
  child_result r = extract();
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ((std::vector<std::string>{"GAME.EXE", "GAME~1.EXE", "KEEP.COM", "LAST.OVR"}), folder_names(drive.work))
      << r.out;
  EXPECT_EQ((std::vector<std::string>{"MZ clean game", "MZ keep", "MZ last", evil}), work_contents());
  EXPECT_EQ(1, scan().exit_code) << "the first chapter went unscanned";
  child_result t = test();
  EXPECT_EQ(0, t.exit_code) << t.out;
  EXPECT_TRUE(has_line(t.out, "     7 file(s)")) << t.out;

  // The main header's chapter byte says 2, the entries belong to none.
  std::string plain = dos_arj({{"A.EXE", "MZ a", 0}});
  formats::arj_walk walk;
  std::string reason;
  ASSERT_TRUE(formats::walk_arj_headers(bytes_of(plain), "X.ARJ", walk, reason)) << reason;
  std::string marked = plain;
  size_t size = formats::get_le16(marked, 2);
  marked[4 + 29] = 2;
  formats::set_le32(marked, 4 + size, crc32_of(marked.substr(4, size)));
  clear_work();
  write_file(drive.upload + "/FOO.ARJ", marked);
  child_result e = extract();
  EXPECT_NE(0, e.exit_code) << e.out;
  EXPECT_NE(11, e.exit_code) << e.out;
  EXPECT_NE(0, test().exit_code);
}

// The archive's comment and every member's comment go out with the
// published archive, and arj writes neither as a file: each is scanned as a
// file of its own, whatever the masks.
TEST_F(ArjRole, CommentsAreScannedAsFilesOfTheirOwn) {
  const std::string evil = eicar_text();
  struct comment_case {
    const char* label;
    std::string archive_comment, member_comment;
    std::vector<std::string> landed;
  } cases[] = {
      {"a member's comment", "", evil, {"UPTEXT.TXT", "UPTEXT~1.TXT"}},
      {"the archive's comment", evil, "", {"UPTEXT.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.ARJ", commented_arj({{"README.TXT", "plain text", 0}, {"NOTES.DOC", "doc", 0}},
                                                        c.archive_comment, c.member_comment));
    child_result r = extract();
    EXPECT_EQ(0, r.exit_code) << "nothing matched the masks, yet the comments hold bytes\n" << r.out;
    EXPECT_EQ(c.landed, folder_names(drive.work)) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("ARJ: " + std::string(c.archive_comment.empty() ? "the comment of README.TXT"
                                                                         : "the archive's comment")))
        << r.out;
    EXPECT_EQ(1, scan().exit_code) << "the comment went unscanned";
  }
}

// Every byte of an archive that passes belongs to the main header, one
// entry's header and data, or the end header; nothing follows but transfer
// padding; and arj's listing and test account for every entry we read.
// Volumes never pass: what the other volumes hold is never screened.
}  // namespace
