// PKUNZIP -t: the test report, its byte accounting, and the uploader text
// quoted in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/little_endian.h"

#include "tools/standin/role_zip_fixture.h"

using namespace test_support;

namespace {

// Each row is stored as FOO.ZIP and tested twice, once with the report read back directly and once
// with it redirected into a file. Both runs must give the same lines and the same exit code; only
// the line ends may differ between them.
TEST_F(ZipRole, TestReportIsCrLfTextAndExitCodeTellsIntact) {
  std::string good = good_zip_bytes();
  std::string damaged = good;
  // Flips one bit of the member's text, the "o" of "com" (0x6F becomes 0x4F), so that the sizes
  // and headers still agree and only the CRC can tell. The text must occur in the archive as it
  // stands: a failed find would give npos, and npos + 4 wraps to 3, a byte of the first header.
  damaged[damaged.find("MZ com") + 4] ^= 0x20;
  struct test_case {
    const char* label;
    std::string archive;
    bool intact;
  } cases[] = {
      {"good", good, true},
      {"damaged", damaged, false},
      {"truncated", good.substr(0, good.size() - 10), false},
      {"empty file", "", false},
      {"not an archive", "MZ this is a program, not an archive", false},
      {"arj content under a zip name", make_stored_arj({{"A.COM", "x", 0}}), false},
      {"empty zip", make_stored_zip({}), false},
      {"parent name", make_stored_zip({{"OK.EXE", "ok", 0}, {"../EVIL.EXE", "e", 0}}), false},
      {"DOS parent name", make_stored_zip({{"..\\EVIL.EXE", "e", 0}}), false},
      {"absolute name", make_stored_zip({{"/tmp/EVIL.EXE", "e", 0}}), false},
      {"folder name", make_stored_zip({{"SUB/OK.EXE", "ok", 0}, {"A..B.EXE", "dots", 0}}), true},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ZIP", c.archive);
    child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    // front and back below are undefined on an empty vector, so an empty report has to end the
    // test here.
    ASSERT_FALSE(lines.empty());
    // Redirected into a file, the same report is a DOS text file.
    child_result f =
        run_standin_into_file(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, drive.root + "/REPORT.TXT");
    std::vector<std::string> file_lines;
    EXPECT_TRUE(split_crlf_report(f.out, file_lines)) << f.out << f.err;
    EXPECT_EQ(lines, file_lines);
    EXPECT_EQ(r.exit_code, f.exit_code) << f.out << f.err;
    if (c.intact) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ("Archive:  FOO.ZIP", lines.front());
      EXPECT_NE(std::string::npos, r.out.find("No errors detected")) << r.out;
    } else {
      // Any nonzero code will do; the verdict that names the archive must be the closing line, so
      // it is looked for in lines.back() and not just anywhere in the report.
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, lines.back().find("FOO.ZIP failed its test")) << r.out;
    }
  }
  // No file of this name was written by the loop above, and just the exit code is held to a rule
  // here.
  child_result missing = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\NONE.ZIP"});
  EXPECT_NE(0, missing.exit_code);
}

// Byte accounting: the test holds the archive, with a line saying why,
// whenever some byte belongs to no entry or header or to two, a header
// disagrees with another, the archive is a volume of a set, or a reader
// that walks the local headers as a stream sees other members; and the
// extraction refuses the same archives before any member lands.
TEST_F(ZipRole, EveryByteBelongsToExactlyOneEntry) {
  const std::string eicar = eicar_text();
  std::string src = drive.root + "/cat";
  write_file(src + "/EVIL.EXE", eicar);
  write_file(src + "/GAME.EXE", "MZ the game");
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "A.ZIP", "EVIL.EXE"}).exit_code);
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "B.ZIP", "GAME.EXE"}).exit_code);
  write_file(src + "/CAT.ZIP", read_file(src + "/A.ZIP") + read_file(src + "/B.ZIP"));
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "-A", "CAT.ZIP"}).exit_code);
  std::string adjusted = read_file(src + "/CAT.ZIP");
  ASSERT_EQ(std::string::npos, run_tool(src, {"unzip", "-l", "CAT.ZIP"}).out.find("EVIL"));

  // A stored member with a data descriptor whose data holds a fake
  // descriptor and then a whole local entry: a streaming reader ends the
  // member at the fake one and finds EVIL.EXE; unzip and the central
  // directory see one GAME.EXE, intact.
  std::string hiding = "MZ";
  std::string fake = "PK\x07\x08";
  formats::put_le32(fake, crc32_of(hiding));
  formats::put_le32(fake, 2);
  formats::put_le32(fake, 2);
  hiding += fake + local_entry("EVIL.EXE", eicar);

  raw_member a = raw("A.EXE", "MZ first"), b = raw("B.EXE", "MZ second");
  // A zip64 extended information field with B.EXE's sizes, as a local
  // header of a zip written as a stream carries it.
  std::string zip64_field = "\x01";
  zip64_field.push_back('\0');
  formats::put_le16(zip64_field, 16);
  formats::put_le32(zip64_field, 9);
  formats::put_le32(zip64_field, 0);
  formats::put_le32(zip64_field, 9);
  formats::put_le32(zip64_field, 0);
  // The 20 bytes before the end record, inside the last central entry,
  // spelling a zip64 locator.
  std::string locator = "PK\x06\x07";
  locator += std::string(8, '\0') + "\x01" + std::string(7, '\0');
  auto with = [](raw_member m, auto change) {
    change(m);
    return m;
  };
  struct structure_case {
    const char* label;
    std::string archive;
    std::string reason;  // in the report; empty: the archive is intact
  } cases[] = {
      // How Java's tools write every compressed folder entry.
      {"a folder as an empty deflate stream",
       build_zip({with(raw("META-INF/", std::string("\x03\x00", 2)), [](raw_member& m) { m.method = 8; }), a}), ""},
      {"sound, with a data descriptor and a comment",
       build_zip({a, with(b, [](raw_member& m) { m.flags = 8; })}, layout("Screened\r\n")), ""},
      {"XMODEM padding after the end", build_zip({a, b}, layout("", std::string(100, '\x1A'))), ""},
      {"two zips joined by zip -A", adjusted, "holds a member at offset 0 that its central directory does not list"},
      {"bytes before the first member", build_zip({with(a, [](raw_member& m) { m.before = "PK\x05\x06stub"; }), b}),
       "holds 8 bytes before its first member that belong to no entry"},
      {"a self-extractor's stub before the first member",
       build_zip({with(a, [](raw_member& m) { m.before = std::string("MZ\x90\0stub", 8); }), b}),
       "FOO.ZIP holds 8 bytes before its first member that belong to no entry"},
      {"a zip64 local header", build_zip({a, with(b, [](raw_member& m) { m.local_zip64_sizes = true; })}),
       "FOO.ZIP is a zip64 archive, which is not accepted"},
      {"a zip64 field in a local header", build_zip({a, with(b, [&](raw_member& m) { m.local_extra = zip64_field; })}),
       "FOO.ZIP is a zip64 archive, which is not accepted"},
      {"a zip64 locator's signature in a member's comment",
       build_zip({a, with(b, [&](raw_member& m) { m.comment = "see " + locator; })}),
       "FOO.ZIP: its last central entry holds a zip64 locator's signature"},
      {"bytes between members", build_zip({a, with(b, [](raw_member& m) { m.before = "JUNKJUNK"; })}),
       "holds 8 bytes after member A.EXE that belong to no entry"},
      {"a local entry the central directory does not list",
       build_zip({a, with(b, [&](raw_member& m) { m.before = local_entry("EVIL.EXE", eicar); })}),
       "that its central directory does not list"},
      {"overlapping members", build_zip({a, with(b, [](raw_member& m) { m.shares_previous_header = true; })}),
       "member A.EXE and member B.EXE overlap"},
      {"no local header at a member's offset",
       build_zip({a, with(b, [](raw_member& m) { m.broken_local_signature = true; })}),
       "member B.EXE has no local header at its offset"},
      {"local and central names differ", build_zip({a, with(b, [](raw_member& m) { m.local_name = "EVIL.EXE"; })}),
       "member B.EXE is named otherwise in its local header: EVIL.EXE"},
      {"local and central sizes differ", build_zip({a, with(b, [](raw_member& m) { m.local_size_skew = 3; })}),
       "disagree on its CRC or sizes"},
      {"a folder that holds data", build_zip({a, raw("SUB/", eicar)}), "member SUB/ is a folder that holds data"},
      {"one volume of a multi-volume set", build_zip({a, b}, layout("", "", "", 1)),
       "is one volume of a multi-volume zip set"},
      {"a member on another disk", build_zip({a, with(b, [](raw_member& m) { m.first_disk = 1; })}),
       "member B.EXE starts on another disk"},
      {"split set marker", build_zip({with(a, [](raw_member& m) { m.before = "PK\x07\x08"; }), b}),
       "is one volume of a split or spanned zip set"},
      {"text after the end record", build_zip({a, b}, layout("", "and some more")),
       "holds 13 bytes after its end record that are not transfer padding"},
      {"too much padding", build_zip({a, b}, layout("", std::string(2000, '\0'))), "not transfer padding"},
      {"bytes inside the central directory", build_zip({a, b}, layout("", "", "SLACK")),
       "its central directory holds 5 bytes that belong to no entry"},
      {"an end record hidden in the comment", build_zip({a, b}, layout(std::string("hi PK\x05\x06 there"))),
       "its last end record runs past the end of the file"},
      {"a member only a stream reader sees", build_zip({raw("GAME.EXE", hiding, 8)}),
       "FOO.ZIP: member GAME.EXE is stored with a data descriptor and holds a zip signature"},
  };
  for (const structure_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ZIP", c.archive);
    child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    child_result x = extract("FOO.ZIP");
    if (c.reason.empty()) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ(0, x.exit_code) << x.out;
      // The members, and a comment as a file of its own for SCAN.
      std::vector<std::string> landed = folder_names(drive.work);
      bool commented = std::string(c.label).find("comment") != std::string::npos;
      bool with_folder = std::string(c.label).find("folder") != std::string::npos;
      EXPECT_EQ((with_folder ? 1u : 2u) + (commented ? 1u : 0u), landed.size());
      if (commented) {
        EXPECT_NE(landed.end(), std::find(landed.begin(), landed.end(), "UPTEXT.TXT"));
      }
      continue;
    }
    EXPECT_NE(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.reason)) << r.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("FOO.ZIP failed its test", lines.back()) << r.out;
    if (std::string(c.label) == "a member only a stream reader sees") continue;  // only the test sees that one
    EXPECT_NE(0, x.exit_code) << x.out;
    EXPECT_NE(11, x.exit_code) << x.out;
    EXPECT_EQ(0u, x.out.find("PKUNZIP: FOO.ZIP")) << x.out;
    EXPECT_NE(std::string::npos, x.out.find(c.reason)) << x.out;
    EXPECT_TRUE(folder_names(drive.work).empty()) << x.out;
  }
}

// Console output read through a pipe: printable ASCII and LF line ends.
bool only_line_ends_and_printable(const std::string& report) {
  // A tab or a CR fails like the other control codes, and so does 0x7F; an empty report passes.
  for (unsigned char c : report) {
    if (c == '\n') continue;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Uploader text in the test report: the comment only behind the quoting
// prefix and escaped, never as lines of its own; a member name with
// control characters fails the test, and nothing unzip says about it is
// copied.
TEST_F(ZipRole, CommentsAndNamesCannotWriteLogLines) {
  std::string comment =
      "File CMT.ZIP moved to DIR C:\\FILES\r\n"
      "    testing: FAKE.EXE                 OK\r\n"
      "No errors detected in compressed data of CMT.ZIP.\r\n"
      "bare\nLF, lone\rCR, \x1B[2J escape, \x1A end, \x01 and \x80\r\n";
  write_file(drive.upload + "/CMT.ZIP", make_stored_zip({{"GAME.EXE", "MZ game", 0}, {"DOC.TXT", "doc", 0}}, comment));
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\CMT.ZIP"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_TRUE(only_line_ends_and_printable(r.out)) << r.out;
  std::vector<std::string> lines;
  ASSERT_TRUE(split_lf_report(r.out, lines)) << r.out;
  std::vector<std::string> expected = {"Archive:  CMT.ZIP",
                                       "  > File CMT.ZIP moved to DIR C:\\FILES",
                                       "  >     testing: FAKE.EXE                 OK",
                                       "  > No errors detected in compressed data of CMT.ZIP.",
                                       "  > bare",
                                       "  > LF, lone",
                                       "  > CR, \\x1B[2J escape, \\x1A end, \\x01 and \\x80"};
  ASSERT_GE(lines.size(), expected.size() + 3) << r.out;
  EXPECT_EQ(expected, std::vector<std::string>(lines.begin(), lines.begin() + expected.size())) << r.out;
  EXPECT_EQ(0u, lines[expected.size()].find("    testing: GAME.EXE ")) << r.out;
  EXPECT_EQ(0u, lines[expected.size() + 1].find("    testing: DOC.TXT ")) << r.out;
  EXPECT_EQ("No errors detected in compressed data of CMT.ZIP.", lines.back());

  for (const char* name :
       {"A\x1B[2JB.EXE", "X\r\nFile Y.ZIP moved to DIR C:\\FILES\r\n.EXE", "END\x1A.EXE", "T\tAB.EXE"}) {
    SCOPED_TRACE(name);
    write_file(drive.upload + "/CTRL.ZIP", make_stored_zip({{name, "MZ", 0}}));
    child_result c = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\CTRL.ZIP"});
    EXPECT_NE(0, c.exit_code) << c.out;
    EXPECT_TRUE(only_line_ends_and_printable(c.out)) << c.out;
    EXPECT_NE(std::string::npos, c.out.find(": a member name holds control characters: ")) << c.out;
    EXPECT_EQ(std::string::npos, c.out.find("Archive:")) << c.out;
  }
}

}  // namespace
