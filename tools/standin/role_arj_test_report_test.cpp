// ARJ t: the test report, its byte accounting against arj's own listing,
// and the uploader text quoted in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "formats/arj_headers.h"
#include "formats/little_endian.h"
#include "tools/standin/arj_listing.h"
#include "tools/standin/upload_text.h"

#include "tools/standin/role_arj_fixture.h"

using namespace test_support;

namespace {

using namespace standin;

// Only the exit code and the place of the verdict are checked here: an intact archive must be
// named on arj's processing line, any other must end the report with the failure line.
TEST_F(ArjRole, TestTable) {
  std::string good = real_arj({{"A.COM", "MZ com", 0}, {"B.EXE", "MZ exe", 0}});
  std::string damaged = good;
  // The members are stored, not compressed, so their text can be found in the archive. One flipped
  // bit turns the Z into R: the headers stay valid and just the data CRC of B.EXE is wrong.
  damaged[damaged.find("MZ exe") + 1] ^= 0x08;
  struct test_case {
    const char* label;
    std::string archive;
    // False also for the cut archive, where both members are whole and only the last four bytes,
    // the end mark, are gone.
    bool intact;
  } cases[] = {
      {"good", good, true},        {"hand-made stored", make_stored_arj({{"X.COM", "x", 0}}), true},
      {"damaged", damaged, false}, {"cut before the end mark", good.substr(0, good.size() - 4), false},
      {"empty file", "", false},   {"not an archive", "nothing here", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    if (c.intact) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, r.out.find("Processing archive: FOO.ARJ")) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(std::string::npos, lines.back().find("FOO.ARJ failed its test")) << r.out;
    }
  }
}
TEST_F(ArjRole, EveryByteBelongsToOneEntryThatArjAccountsFor) {
  std::string filler;
  // Stops at the first line that brings the text to 60 000 bytes or more; stored without
  // compression, that is more than one volume can take.
  for (int i = 0; filler.size() < 60000; ++i) filler += "line " + std::to_string(i) + " of a long program\r\n";
  // GAME.EXE is split over two volumes of 50 000 bytes, EICAR in its second part.
  std::vector<std::string> set =
      dos_arj_volumes({{"GAME.EXE", filler + eicar_text(), 0}, {"SMALL.COM", "MZ small", 0}}, {"-v50K"});
  ASSERT_EQ(2u, set.size());
  const std::string good = dos_arj({{"A.COM", "MZ com", 0}, {"B.EXE", "MZ exe", 0}});
  // The rows fix the limit on trailing bytes: 1023 bytes of Ctrl-Z pass, 1024 fail, and four bytes
  // of other data fail at once. Entries are counted from 0 in with_header_byte, so entry 1 of the
  // good archive is B.EXE.
  struct bytes_case {
    const char* label;
    std::string archive;
    const char* report_part;  // empty: intact
    bool extracts;
  } cases[] = {
      {"good", good, "", true},
      {"transfer padding", good + std::string(1023, '\x1A'), "", true},
      {"NUL padding", good + std::string(200, '\0'), "", true},
      {"padding too long", good + std::string(1024, '\x1A'), "are not transfer padding", false},
      {"data after the end", good + "JUNK", "are not transfer padding", false},
      {"first volume of a set", set[0], "FOO.ARJ is one volume of a multi-volume set", false},
      {"last volume renamed .ARJ", set[1], "a member continues from another volume: GAME.EXE", false},
      {"a member marked to go on", with_header_byte(good, 1, 4, 0x04), "a member continues in another volume: B.EXE",
       false},
      {"a member arj's test skips", with_header_byte(good, 1, 2, 60), "arj tested 1 of the 2 entries", false},
      {"an entry of no known kind", with_header_byte(good, 0, 6, 9), "of no known kind", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = test();
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    if (std::string(c.report_part).empty()) {
      EXPECT_EQ(0, r.exit_code) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, r.out.find(c.report_part)) << r.out;
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ("FOO.ARJ failed its test", lines.back());
    }
    child_result e = extract();
    if (c.extracts) {
      EXPECT_EQ(0, e.exit_code) << e.out;
    } else {
      EXPECT_NE(0, e.exit_code) << e.out;
      // 11 is what extraction returns for a readable archive with nothing to extract, so a refused
      // one must not share it.
      EXPECT_NE(11, e.exit_code) << "an extraction that found nothing lets the archive go unscanned\n" << e.out;
    }
  }
}

// A reason that names a member leads with its cause and ends with the name,
// escaped and shortened: the log keeps 255 characters of a line.
TEST_F(ArjRole, LongNamesInReasonsAreShortenedAfterTheCause) {
  // The 64 characters are counted after escaping: "../../" leaves room for 58 letters, while the
  // byte 0x01 becomes four characters and leaves 60. The longest line expected is 59 characters of
  // cause, 64 of name and 34 of cut mark, 157 in all.
  const std::string long_name = std::string(300, 'A') + ".EXE";
  const std::string cut = "...(escaped, cut to 64 characters)";
  struct reason_case {
    const char* label;
    std::string archive;
    std::string line;  // the report's line, whole
  } cases[] = {
      {"leaves its folder", make_stored_arj({{"../../" + long_name, "MZ", 0}}),
       "FOO.ARJ: a member name leaves its folder: ../../" + std::string(58, 'A') + cut},
      {"a control character", make_stored_arj({{"\x01" + long_name, "MZ", 0}}),
       "FOO.ARJ holds a member whose name has a control character: \\x01" + std::string(60, 'A') + cut},
      {"continues in another volume", with_header_byte(make_stored_arj({{long_name, "MZ", 0}}), 0, 4, 0x04),
       "FOO.ARJ: a member continues in another volume: " + std::string(64, 'A') + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = test();
    EXPECT_NE(0, r.exit_code);
    EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    for (const std::string& line : lines) EXPECT_LE(line.size(), 255u) << line;
  }
}

// An upload named "-T.ARJ" reaches arj as a file name in every command,
// under its DOS path as the screener gives it and as a bare name.// The archive comment is uploader text: in the report
// it stands only behind the quoting prefix, escaped, so no line of it reads as the screener's own and no byte of it
// ends a line or the report. A member name with a control character fails the test before arj prints it.
TEST_F(ArjRole, UploaderTextInTheReportIsQuoted) {
  const std::string fake = "File CMT.ARJ moved to DIR C:\\FILES";
  // The text mixes a bare LF, an escape sequence, CR LF and Ctrl-Z. The literal is split after
  // \x1A because a hex escape takes in as many hex digits as follow, and the a and f of "after"
  // would join it.
  const std::string comment_file = fake + "\nsecond\x1B[31m line\r\n\x1A" + "after Ctrl-Z\r\n";
  write_file(drive.root + "/cmt.txt", comment_file);
  std::string archive = dos_arj({{"A.COM", "MZ com", 0}}, {"-z" + drive.root + "/cmt.txt"});
  write_file(drive.upload + "/FOO.ARJ", archive);
  child_result r = test();
  EXPECT_EQ(0, r.exit_code) << r.out;
  std::vector<std::string> lines;
  EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
  // Three quoted lines are expected from the one comment: both LF and CR LF end a line, and the
  // Ctrl-Z shows up as four visible characters without cutting off what follows.
  EXPECT_TRUE(has_line(r.out, "  > " + fake)) << r.out;
  EXPECT_TRUE(has_line(r.out, "  > second\\x1B[31m line")) << r.out;
  EXPECT_TRUE(has_line(r.out, "  > \\x1Aafter Ctrl-Z")) << r.out;
  for (const std::string& line : lines) {
    EXPECT_NE(fake, line);
    // The loop variable is unsigned so that bytes from 0x80 up are compared at their real value;
    // only 0x20 to 0x7E may appear.
    for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
  }
  EXPECT_EQ(std::string::npos, r.out.find('\x1A'));

  // One name each with CR, LF and ESC. The second, printed raw, would start a new report line with
  // "File X.ARJ moved".
  for (const char* name : {"EVIL\x0D.EXE", "A\nFile X.ARJ moved.EXE", "B\x1B[2J.COM"}) {
    // Escaped here too, or the raw control bytes would go into the test's own failure output.
    SCOPED_TRACE(escape_upload_text(name));
    write_file(drive.upload + "/FOO.ARJ", make_stored_arj({{name, "MZ", 0}}));
    child_result bad = test();
    EXPECT_NE(0, bad.exit_code);
    EXPECT_TRUE(split_lf_report(bad.out, lines)) << bad.out;
    EXPECT_NE(std::string::npos, bad.out.find("holds a member whose name has a control character")) << bad.out;
    EXPECT_EQ(std::string::npos, bad.out.find("Testing")) << "arj's raw output was copied: " << bad.out;
    for (const std::string& line : lines)
      for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
  }
}

// Works on text alone, without a drive or a run of arj: read_arj_listing turns the output into
// entries and arj_listing_fault compares them with the walk of the same archive. The rows after
// the first depart from a listing that agrees.
TEST(ArjListing, ArjsVerboseLinesAgainstTheWalk) {
  const std::string head =
      "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\nProcessing archive: FOO.ARJ\n"
      "Rev/Host OS    Original Compressed Ratio DateTime modified Chapters Attributes/GUA\n"
      "------------ ---------- ---------- ----- ----------------- -------------- -----\n";
  auto line = [](uint64_t original, uint64_t compressed, const std::string& name) {
    char sizes[32];
    std::snprintf(sizes, sizeof sizes, "%11llu%11llu", static_cast<unsigned long long>(original),
                  static_cast<unsigned long long>(compressed));
    std::string middle = name;
    // Pads the name to 32 columns and never cuts a longer one, since the length is then kept as it
    // is. The name follows once more in full at the end of the line.
    middle.resize(middle.size() < 32 ? 32 : middle.size(), ' ');
    return " 11 MS-DOS  " + std::string(sizes) + " 1.000 25-01-01 12:00:00    0   0                .EXE    " + middle +
           " " + name + "\n";
  };
  formats::arj_walk walk;
  std::string reason;
  // Both members are stored, so original and compressed size are equal, 3 and 2 bytes, which is
  // what the agreeing lines carry. The folder belongs to the name: B.COM alone counts as another
  // name.
  ASSERT_TRUE(formats::walk_arj_headers(bytes_of(make_stored_arj({{"A.EXE", "aaa", 0}, {"SUB\\B.COM", "bb", 0}})),
                                        "FOO.ARJ", walk, reason))
      << reason;
  struct listing_case {
    const char* label;
    std::string output;
    const char* fault;  // empty: agrees; "shape": not read
  } cases[] = {
      {"agrees", head + line(3, 3, "A.EXE") + line(2, 2, "SUB\\B.COM"), ""},
      {"an entry more", head + line(3, 3, "A.EXE") + line(2, 2, "SUB\\B.COM") + line(1, 1, "C.EXE"),
       "arj lists 3 entries where its headers hold 2"},
      {"an entry less", head + line(3, 3, "A.EXE"), "arj lists 1 entry where its headers hold 2"},
      {"another name", head + line(3, 3, "A.EXE") + line(2, 2, "B.COM"),
       "entry 2 has another name in arj's listing than in its headers: SUB\\B.COM"},
      {"another size", head + line(3, 3, "A.EXE") + line(2, 9, "SUB\\B.COM"),
       "entry 2 has other sizes in arj's listing than in its headers: SUB\\B.COM"},
      {"no rule", "Processing archive: FOO.ARJ\n", "shape"},
      {"arj's own message", head + line(3, 3, "A.EXE") + "Bad header\n", "shape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<arj_listed_entry> entries;
    bool read = read_arj_listing(c.output, entries, reason);
    if (std::string(c.fault) == "shape") {
      EXPECT_FALSE(read);
      EXPECT_FALSE(reason.empty());
      continue;
    }
    ASSERT_TRUE(read) << reason;
    std::string fault = arj_listing_fault(walk, entries);
    if (std::string(c.fault).empty())
      EXPECT_EQ("", fault);
    else
      EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
  }
  uint64_t count = 0;
  // The number comes from the summary line, not from counting the members named: one Testing line
  // with "2 file(s)" gives 2.
  EXPECT_TRUE(read_arj_tested_count("Testing A.EXE  OK\n     2 file(s)\n", count));
  EXPECT_EQ(2u, count);
  // Without a summary the call has to fail, rather than report a count of 0 or 1.
  EXPECT_FALSE(read_arj_tested_count("Testing A.EXE  OK\n", count));
}

}  // namespace
