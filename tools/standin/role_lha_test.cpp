// The LHA role against hostile uploads, as the screener runs it: the built
// stand-in as a child in C:\UPLOAD, archives written byte by byte, the real
// lhasa and libarchive, and SCAN (the real clamscan with a database that
// knows only EICAR) over what the extraction left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/lha_test_archives.h"
#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

using formats::lzh_member;

namespace {

const std::string end_byte(1, '\0');

// Read through a pipe, a console line ends with LF alone.
bool has_line(const std::string& report, const std::string& line) {
  return report.find(line + "\n") != std::string::npos;
}

bool printable_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    for (unsigned char c : line)
      if (c < 0x20 || c > 0x7E) return false;
  return true;
}

struct LhaRole : ::testing::Test {
  standin_drive drive = make_standin_drive("lha-role");
  std::string db = write_eicar_database(drive.root + "/db");
  void TearDown() override { remove_tree(drive.root); }

  void clear_work() {
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
  }
  // The screener's " e /o C:\UPLOAD\FOO.LZH \UPLOAD\WORK\ *.*".
  child_result extract(const std::vector<std::string>& masks = {"*.*"},
                       const std::string& name = "C:\\UPLOAD\\FOO.LZH") {
    std::vector<std::string> args = {"e", "/o", name, "\\UPLOAD\\WORK\\"};
    args.insert(args.end(), masks.begin(), masks.end());
    return run_standin(drive, "lha.exe", args);
  }
  // The screener's " t /o /l C:\UPLOAD\FOO.LZH".
  child_result test(const std::string& name = "C:\\UPLOAD\\FOO.LZH", const std::vector<std::string>& env = {}) {
    return run_standin(drive, "lha.exe", {"t", "/o", "/l", name}, env);
  }
  child_result scan() {
    return run_standin(drive, "scan.exe", {"C:\\UPLOAD\\WORK\\", "/NOMEM"}, {"VORKELT_CLAMAV_DB=" + db});
  }
  std::vector<std::string> work_contents() {
    std::vector<std::string> contents;
    for (const std::string& name : folder_names(drive.work)) contents.push_back(read_file(drive.work + "/" + name));
    std::sort(contents.begin(), contents.end());
    return contents;
  }
};

}  // namespace

// Members lhasa would write to one file (the same name twice, case twins
// it lower-cases alike, one name in two folders) all land under names of
// their own and are scanned, each with its stored data; and no member is
// lost behind an entry at which lhasa stops.
TEST_F(LhaRole, MembersThatShareANameAreAllScanned) {
  const std::string evil = eicar_text();
  struct flatten_case {
    const char* name;
    std::string archive;
    std::vector<std::string> data;  // every member's, as stored
    std::vector<std::string> landed;
    std::vector<std::string> console;
  } cases[] = {
      {"same name twice, infected first",
       lzh_member(0, "EVIL.EXE", evil) + lzh_member(0, "EVIL.EXE", "MZ clean"),
       {evil, "MZ clean"},
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"LHA: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"case twins",
       lzh_member(0, "EVIL.EXE", evil) + lzh_member(1, "evil.exe", "MZ clean"),
       {evil, "MZ clean"},
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"LHA: evil.exe is scanned as EVIL~1.EXE"}},
      {"one name in two folders",
       lzh_member(2, "A/EVIL.EXE", evil) + lzh_member(2, "B/EVIL.EXE", "MZ clean"),
       {evil, "MZ clean"},
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"LHA: B/EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"three of one name",
       lzh_member(0, "X.COM", "one") + lzh_member(2, "x.com", evil) + lzh_member(0, "X.COM", "3"),
       {"3", evil, "one"},
       {"X.COM", "X~1.COM", "X~2.COM"},
       {"LHA: x.com is scanned as X~1.COM", "LHA: X.COM is scanned as X~2.COM"}},
      {"a member after an entry lhasa stops at",
       lzh_member(0, "A.COM", "MZ a") + formats::lzh_level0_directory("DIR") + lzh_member(0, "C.EXE", evil),
       {"MZ a", evil},
       {"A.COM", "C.EXE"},
       {}},
  };
  for (const flatten_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    write_file(drive.upload + "/FOO.LZH", c.archive + end_byte);
    child_result r = extract();
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(c.landed, folder_names(drive.work));
    std::vector<std::string> data = c.data;
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, work_contents());
    for (const std::string& line : c.console) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    EXPECT_EQ(1, scan().exit_code) << "the infected member went unscanned";
    EXPECT_EQ((std::vector<std::string>{"FOO.LZH", "WORK"}), folder_names(drive.upload));
  }
}

// With masks other than "*.*", a member is left out only when every name
// it carries (the base header's and the filename header's) is a plain 8.3
// name no mask matches.
TEST_F(LhaRole, NamesThatSlipPastTheMasksAreScanned) {
  struct name_case {
    const char* label;
    std::string member;
    bool scanned;
  } cases[] = {
      {"trailing dot", lzh_member(0, "GAME.EXE.", eicar_text()), true},
      {"trailing blank", lzh_member(2, "GAME.EXE ", eicar_text()), true},
      {"version suffix", lzh_member(1, "GAME.EXE;1", eicar_text()), true},
      {"stream suffix", lzh_member(0, "GAME.EXE:ads", eicar_text()), true},
      {"long extension", lzh_member(0, "GAME.EXEQ", eicar_text()), true},
      {"high bytes", lzh_member(0, "G\xC1ME.TXT", eicar_text()), true},
      {"base header says EXE", formats::lzh_two_named_member("EVIL.EXE", "GAME.TXT", eicar_text()), true},
      {"plain text name", lzh_member(0, "GAME.TXT", eicar_text()), false},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.LZH", c.member + lzh_member(0, "PLAIN.DOC", "text") + end_byte);
    child_result r = extract({"*.com", "*.exe", "*.ovr"});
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

// An archive passes only when every byte of it belongs to one member that
// our walk, lhasa's listing and libarchive's stream reading all account
// for, with nothing after the end byte but transfer padding.
TEST_F(LhaRole, EveryByteBelongsToOneMemberThatEveryReaderAccountsFor) {
  const std::string good = lzh_member(0, "A.COM", "MZ a") + lzh_member(2, "B.EXE", "MZ b") + end_byte;
  struct bytes_case {
    const char* name;
    std::string archive;
    const char* report_part;  // empty: intact
  } cases[] = {
      {"good", good, ""},
      {"transfer padding", good + std::string(1023, '\x1A'), ""},
      {"padding too long", good + std::string(1024, '\x1A'), "1024 bytes after the end byte"},
      {"a second archive after the end", good + good, "are not transfer padding"},
      {"an entry lhasa stops at",
       lzh_member(0, "A.COM", "MZ a") + formats::lzh_level0_directory("DIR") + lzh_member(0, "C.EXE", "MZ c") +
           end_byte,
       "FOO.LZH: lhasa lists 1 entry where its headers hold 3"},
      {"a member libarchive cannot read",
       lzh_member(0, "A.COM", "MZ a") +
           [] {
             // A 0xFF in a level-1 base header's name, which lhasa keeps.
             formats::lzh_member_spec m;
             m.level = 1;
             m.base_name = "P\xFFQ.EXE";
             m.data = "MZ p";
             return formats::lzh_member_bytes(m);
           }() +
           end_byte,
       "FOO.LZH: libarchive could not read it through: Invalid LHa header"},
      {"a level-3 archive with more after its end",
       [] {
         formats::lzh_member_spec m;
         m.level = 3;
         m.data = "MZ b";
         m.extended = {{0x01, "B.EXE"}};
         return lzh_member(0, "A.COM", "MZ a") + formats::lzh_member_bytes(m) + end_byte + "JUNK";
       }(),
       "4 bytes after the end byte at offset 87 are not transfer padding"},
      {"two filename headers", formats::lzh_twice_named_member("GAME.TXT", "EVIL.EXE", "MZ") + end_byte,
       "a second file name header"},
  };
  for (const bytes_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(drive.upload + "/FOO.LZH", c.archive);
    child_result r = test();
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    if (std::string(c.report_part).empty()) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_TRUE(has_line(r.out, "FOO.LZH: 2 member(s), no errors found")) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, r.out.find(c.report_part)) << r.out;
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ("FOO.LZH failed its test", lines.back());
    }
  }
}

// An upload named "-T.LZH" reaches lhasa and libarchive as a file, in both
// commands, under its DOS path as the screener gives it and as a bare name.
TEST_F(LhaRole, NamesBeginningWithADashAreNames) {
  for (const char* name : {"C:\\UPLOAD\\-T.LZH", "-T.LZH"}) {
    SCOPED_TRACE(name);
    clear_work();
    write_file(drive.upload + "/-T.LZH", lzh_member(0, "A.COM", "MZ a") + end_byte);
    child_result e = extract({"*.*"}, name);
    EXPECT_EQ(0, e.exit_code) << e.out;
    EXPECT_EQ((std::vector<std::string>{"A.COM"}), folder_names(drive.work));
    child_result t = test(name);
    EXPECT_EQ(0, t.exit_code) << t.out;
    EXPECT_TRUE(has_line(t.out, "-T.LZH: 1 member(s), no errors found")) << t.out;
  }
  EXPECT_EQ((std::vector<std::string>{"-T.LZH", "WORK"}), folder_names(drive.upload));
}

// lhasa prints member names raw (and its progress rewrites lines with CR):
// a name with a control character fails the test before any tool prints
// it, and the report stays printable lines.
TEST_F(LhaRole, ControlCharactersInNamesFailTheTest) {
  struct name_case {
    const char* label;
    std::string member;
  } cases[] = {
      {"carriage return", lzh_member(0, "OK.EXE\rFOO.LZH: 1 member(s), no errors found", "MZ")},
      {"line feed", lzh_member(2, "A\nFile CMT.LZH moved to DIR C:\\FILES", "MZ")},
      {"escape", lzh_member(0, "B\x1B[2J.COM", "MZ")},
      {"in the base header only", formats::lzh_two_named_member("X\x07.EXE", "X.EXE", "MZ")},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.LZH", c.member + end_byte);
    child_result r = test();
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    EXPECT_TRUE(printable_lines(lines)) << r.out;
    EXPECT_NE(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("holds a member whose name has a control character")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Tested")) << "lhasa's raw output was copied: " << r.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("FOO.LZH failed its test", lines.back());
  }
}

// Every header level, extended header and method that lhasa reads and
// tests intact is published: the test passes, and every member lands in
// the work directory with the bytes it unpacks to, for SCAN to find.
TEST_F(LhaRole, EveryFormLhasaReadsPassesItsTestAndIsScanned) {
  const std::string evil = eicar_text();
  for (const formats::lhasa_form& form : formats::lhasa_forms(evil)) {
    SCOPED_TRACE(form.name);
    clear_work();
    write_file(drive.upload + "/FOO.LZH", form.archive);
    child_result t = test();
    EXPECT_EQ(0, t.exit_code) << t.out;
    EXPECT_TRUE(has_line(t.out, "FOO.LZH: " + std::to_string(form.names.size()) + " member(s), no errors found"))
        << t.out;
    child_result e = extract();
    EXPECT_EQ(0, e.exit_code) << e.out;
    std::vector<std::string> landed = work_contents();
    ASSERT_EQ(1u, landed.size()) << e.out;
    EXPECT_EQ(form.has_data ? evil : std::string(), landed[0]);
    EXPECT_EQ(form.has_data ? 1 : 0, scan().exit_code);
  }
}

// lhasa writes only one fork of a Mac OS member that begins with what it
// takes for a MacBinary header; SCAN gets the member whole, as any other
// unpacker writes it.
TEST_F(LhaRole, MacMembersAreScannedWhole) {
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    const std::string whole =
        formats::macbinary("A.EXE", "MZ a clean data fork", eicar_text(), level == 1 ? 770472000u : 0x5F000000u);
    formats::lzh_member_spec m;
    m.level = level;
    m.os_id = 'm';
    m.data = whole;
    m.extended = {{0x01, "A.EXE"}};
    write_file(drive.upload + "/FOO.LZH", formats::lzh_member_bytes(m) + end_byte);
    // What lhasa alone makes of it: the data fork, the rest unscanned.
    std::string alone = drive.root + "/alone";
    mkdir(alone.c_str(), 0755);
    child_options o;
    o.argv = {"lhasa", "eifq2w=" + alone, drive.upload + "/FOO.LZH"};
    run_child(o);
    EXPECT_EQ("MZ a clean data fork", read_file(alone + "/A.EXE"));
    remove_tree(alone);

    clear_work();
    EXPECT_EQ(0, test().exit_code);
    child_result e = extract();
    EXPECT_EQ(0, e.exit_code) << e.out;
    EXPECT_EQ((std::vector<std::string>{whole}), work_contents());
    EXPECT_EQ(1, scan().exit_code) << "the resource fork went unscanned";
  }
}
