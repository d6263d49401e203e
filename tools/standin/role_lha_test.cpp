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
      // lhasa would stop at it and list fewer entries than the headers
      // hold; the rule on names every format shares refuses it first.
      {"a member with data that lhasa stops at (it has no name)",
       lzh_member(0, "A.COM", "MZ a") + lzh_member(0, "", "MZ b") + lzh_member(0, "C.EXE", "MZ c") + end_byte,
       "FOO.LZH holds a member without a name"},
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
    std::vector<std::string> expected = form.texts;
    expected.push_back(form.has_data ? evil : std::string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, work_contents()) << e.out;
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

// Archives real archivers make that lhasa reads in its own way: folder
// entries at level 0 from Unix and OS-9 (lhasa gives up at one whose name
// has no folder part, so it lists and tests a copy without it), Amiga file
// comments after a NUL in the name (the name is what comes before it; the
// comment is scanned as a file of its own), extended headers nobody reads,
// and a plain "|" in a name (lhasa splits "name|target" only in a link's
// folder entry, which is refused: anywhere else it is a name byte, written
// as such). Each passes its test, and every member and text lands for SCAN.
TEST_F(LhaRole, RealArchivesOfOtherSystemsPassAndAreScannedWhole) {
  const std::string a = lzh_member(0, "dir/a.txt", "MZ a"), b = lzh_member(0, "b.txt", "MZ b");
  formats::lzh_member_spec unknown;
  unknown.data = "MZ u";
  unknown.os_id = 'A';
  unknown.extended = {{0x01, "u.exe"}, {0x71, "kept by an archiver of its own"}};
  formats::lzh_member_spec pipe_dir;
  pipe_dir.os_id = 'U';
  pipe_dir.data = "MZ p";
  pipe_dir.extended = {{0x01, "b.exe"}, {0x02, "x|y\xFF"}};
  struct real_case {
    const char* label;
    std::string archive;
    size_t members;
    std::vector<std::string> landed;  // contents, sorted
    std::vector<std::string> console;
  } cases[] = {
      {"Unix folder entry with its separator", formats::lzh_unix_folder("dir/") + a + b, 3, {"MZ a", "MZ b"}, {}},
      {"Unix folder entry without one", formats::lzh_unix_folder("dir") + a + b, 3, {"MZ a", "MZ b"}, {}},
      {"OS-9 folder entry",
       formats::lzh_os9_folder("SUBDIR") + lzh_member(0, "SUBDIR/HELLO.TXT", "MZ h") + b,
       3,
       {"MZ b", "MZ h"},
       {}},
      {"folder entries lhasa stops at between members",
       lzh_member(0, "A.COM", "MZ a") + formats::lzh_os9_folder("D1") + b + formats::lzh_unix_folder("D2"),
       4,
       {"MZ a", "MZ b"},
       {}},
      {"Amiga comment, level 0",
       formats::lzh_amiga_member(0, "metadata.txt", "This is a comment on the file", "MZ m"),
       1,
       {"MZ m", "This is a comment on the file"},
       {"LHA: the comment of metadata.txt (29 bytes) is scanned as UPTEXT.TXT"}},
      {"Amiga comment, level 1",
       formats::lzh_amiga_member(1, "A.EXE", "note", "MZ n"),
       1,
       {"MZ n", "note"},
       {"LHA: the comment of A.EXE (4 bytes) is scanned as UPTEXT.TXT"}},
      {"a comment written as report lines",
       formats::lzh_amiga_member(0, "A.EXE", "\rFOO.LZH: 9 member(s), no errors found\n\x1B[2J", "MZ c"),
       1,
       {"MZ c", "\rFOO.LZH: 9 member(s), no errors found\n\x1B[2J"},
       {"LHA: the comment of A.EXE (43 bytes) is scanned as UPTEXT.TXT"}},
      {"an extended header nobody reads",
       formats::lzh_member_bytes(unknown),
       1,
       {"MZ u", "kept by an archiver of its own"},
       {"LHA: the extended header 0x71 of u.exe (30 bytes) is scanned as UPTEXT.TXT"}},
      {"\"|\" in a name, level 0",
       lzh_member(0, "A|B.EXE", "MZ 0"),
       1,
       {"MZ 0"},
       {"LHA: A|B.EXE is scanned as AB.EXE"}},
      {"\"|\" in a name, level 2",
       lzh_member(2, "a|b.txt", "MZ 2"),
       1,
       {"MZ 2"},
       {"LHA: a|b.txt is scanned as AB.TXT"}},
      {"\"|\" in a folder", formats::lzh_member_bytes(pipe_dir), 1, {"MZ p"}, {}},
      {"a name that is only \"|\"", lzh_member(0, "|", "MZ |"), 1, {"MZ |"}, {"LHA: | is scanned as FILE"}},
  };
  for (const real_case& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.LZH", c.archive + end_byte);
    child_result t = test();
    EXPECT_EQ(0, t.exit_code) << t.out;
    EXPECT_TRUE(has_line(t.out, "FOO.LZH: " + std::to_string(c.members) + " member(s), no errors found")) << t.out;
    child_result e = extract();
    EXPECT_EQ(0, e.exit_code) << e.out;
    std::vector<std::string> landed = c.landed;
    std::sort(landed.begin(), landed.end());
    EXPECT_EQ(landed, work_contents()) << e.out;
    for (const std::string& line : c.console) EXPECT_TRUE(has_line(e.out, line)) << line << "\n" << e.out;
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(e.out, lines)) << e.out;
    EXPECT_TRUE(printable_lines(lines)) << e.out;
    // No text of the uploader's reaches a report line as it is.
    for (const std::string& text : c.landed)
      if (text.compare(0, 3, "MZ ") != 0) {
        EXPECT_EQ(std::string::npos, t.out.find(text)) << t.out;
        EXPECT_EQ(std::string::npos, e.out.find(text)) << e.out;
      }
    EXPECT_EQ(0, scan().exit_code);
  }
}

// What lhasa does not see is still checked: a member behind a folder entry
// lhasa stops at fails the test when its data is damaged, and a signature
// in a comment or an unread header is found by SCAN whatever the masks.
TEST_F(LhaRole, WhatLhasaPassesOverIsStillChecked) {
  std::string damaged = formats::lzh_unix_folder("dir") + lzh_member(0, "dir/a.txt", "MZ a") + end_byte;
  damaged[damaged.size() - 2] ^= 1;
  write_file(drive.upload + "/FOO.LZH", damaged);
  child_result t = test();
  EXPECT_NE(0, t.exit_code) << t.out;
  EXPECT_NE(std::string::npos, t.out.find("CRC error")) << t.out;

  const std::string evil_arj = make_stored_arj({{"EVIL.EXE", eicar_text()}});
  formats::lzh_member_spec in_header;
  in_header.data = "plain text";
  in_header.extended = {{0x01, "README.TXT"}, {0x71, evil_arj}};
  formats::lzh_member_spec in_comment = in_header;
  in_comment.extended = {{0x01, "README.TXT"}, {0x3F, eicar_text()}};
  for (const std::string& archive : {formats::lzh_amiga_member(0, "README.TXT", eicar_text(), "plain text"),
                                     formats::lzh_member_bytes(in_header), formats::lzh_member_bytes(in_comment)}) {
    clear_work();
    write_file(drive.upload + "/FOO.LZH", archive + end_byte);
    EXPECT_EQ(0, test().exit_code);
    child_result e = extract({"*.com", "*.exe", "*.ovr"});
    EXPECT_EQ(0, e.exit_code) << e.out;
    EXPECT_EQ(std::string::npos, e.out.find("EICAR")) << "the text reached a report line: " << e.out;
    EXPECT_EQ(1, scan().exit_code) << e.out;
  }
}
