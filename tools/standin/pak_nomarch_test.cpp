/*
 * Checks the name rules, the listing parser and the comparison, partly against the nomarch program
 * itself. The comparison tests build ARC archives in memory, run them through the header walk and
 * hold the verdict against entries that come from a real nomarch run or are made by hand. Only the
 * test that calls real_listing needs nomarch to be runnable.
 */
#include "tools/standin/pak_nomarch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/crc.h"
#include "formats/lha_test_archives.h"
#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "testing/test_support.h"

using namespace test_support;

using formats::arc_end;

namespace {

using namespace standin;

formats::arc_verdict walk(const std::string& bytes) {
  return formats::walk_arc_headers(formats::bytes_of_buffer(bytes.data(), bytes.size()));
}

// The real nomarch's listing of bytes written to a scratch file.
std::string real_listing(const std::string& bytes) {
  std::string dir = make_scratch_dir("pak-nomarch");
  write_file(dir + "/FOO.ARC", bytes);
  child_options o;
  o.argv = {"nomarch", "-lvU", dir + "/FOO.ARC"};
  child_result r = run_child(o);
  // EXPECT lets the code go on to remove_tree after a failed run. An ASSERT would not compile
  // here, as it returns nothing from a function that owes a string.
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  remove_tree(dir);
  return r.out;
}

}  // namespace

// Some literals are split after a hex escape because the escape takes every hex digit that
// follows: in one piece, the first E of "EXE" would be read as part of 0xAE. Masked to seven bits,
// 0xAE is 0x2E, the full stop.
TEST(NomarchNames, AsShownAndAsWritten) {
  struct name_case {
    const char* stored;
    const char* shown;
    const char* written;
  } cases[] = {
      {"EVIL.EXE", "EVIL.EXE", "evil.exe"},
      {"Mix.Com", "Mix.Com", "mix.com"},
      {"A/B.EXE", "A/B.EXE", "a_b.exe"},
      {"C\\D.EXE", "C\\D.EXE", "c\\d.exe"},
      {"GAME\xAE"
       "EXE",
       "GAME.EXE", "game.exe"},  // the top bit is dropped
      {"A\x8A"
       "B.EXE",
       "A\nB.EXE", "a\nb.exe"},
      {"GAME.EXE ", "GAME.EXE ", "game.exe "},
      {"READM\x80"
       "E.EXE",
       "READM", "readm"},  // 0x80 ends it
      {"\x80"
       "ABC.EXE",
       "", ""},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(c.shown, nomarch_shown_name(c.stored)) << c.stored;
    EXPECT_EQ(c.written, nomarch_written_name(c.stored)) << c.stored;
  }
}

TEST(NomarchListing, ReadsWhatTheRealNomarchWrites) {
  // Every method nomarch names, a blank and a top-bit byte in names, the
  // old stored form (a 25-byte header) and an odd date.
  std::string old_stored = std::string("\x1A\x01", 2) + std::string("OLD.COM\0\0\0\0\0\0", 13);
  // Marker and method take 2 bytes and the name 13; size (4), date (2), time (2) and CRC (2) bring
  // the header to 25. It has no original size, so the walk uses the 3 given here for both sizes.
  formats::put_le32(old_stored, 3);
  formats::put_le16(old_stored, 0xFFFF);
  formats::put_le16(old_stored, 0xFFFF);
  formats::put_le16(old_stored, formats::crc16_arc("old"));
  old_stored += "old";
  std::string bytes = formats::arc_member("A.COM", "a") + formats::arc_member("GAME.EXE ", "blank") +
                      formats::arc_member("\xC5VIL.EXE", "high") + formats::arc_member("CUT\x80OFF.EXE", "cut") +
                      formats::arc_member(
                          "\x80"
                          "EMPTY.EXE",
                          "empty") +
                      formats::arc_member("P.COM", "pp", 3) + formats::arc_member("Q.COM", "qq", 4) +
                      formats::arc_member("R.COM", "rr", 8) + formats::arc_member("S.COM", "ss", 9) +
                      formats::arc_member("T.COM", "tt", 5) + formats::arc_member("LONGNAME.TXT", "12 chars") +
                      old_stored + arc_end();
  formats::arc_verdict v = walk(bytes);
  ASSERT_TRUE(v.intact) << v.reason;
  std::vector<nomarch_entry> entries;
  std::string error;
  ASSERT_TRUE(parse_nomarch_listing(real_listing(bytes), entries, error)) << error;
  // Fatal, because the lines below index entries up to 11 and would read past the end of a shorter
  // vector.
  ASSERT_EQ(v.members.size(), entries.size());
  EXPECT_EQ("GAME.EXE", entries[1].name);
  EXPECT_EQ("EVIL.EXE", entries[2].name);
  EXPECT_EQ("CUT", entries[3].name);
  // An entry with an empty name still has to be kept, or every later entry would be compared with
  // the wrong member.
  EXPECT_EQ("", entries[4].name);
  EXPECT_EQ(3, entries[5].method);
  EXPECT_EQ("LONGNAME.TXT", entries[10].name);
  EXPECT_EQ(1, entries[11].method);
  EXPECT_EQ(formats::crc16_arc("old"), entries[11].crc);
  // The walk holds the raw names, with 0x80 and the trailing blank still in them, so an empty
  // result also shows that compare_with_nomarch folds names as the real tool does.
  EXPECT_EQ("", compare_with_nomarch(v, entries));
}

TEST(NomarchListing, LinesOfAnotherShapeAreRefused) {
  const char* cases[] = {
      "A.COM        \t2 (Stored)\t        1         1  1994-06-01 12:00\n",         // no CRC
      "A.COM        2 (Stored)        1         1  1994-06-01 12:00  E8C1\n",       // no tabs
      "A.COM        \tX (Stored)\t        1         1  1994-06-01 12:00  E8C1\n",   // no method number
      "A.COM        \t2 (Stored)\t        -1         1  1994-06-01 12:00  E8C1\n",  // a negative size
      "A.COM        \t2 (Stored)\t        1         1  1994-06-01 12:00  E8C1X\n",
      "\n",
      "nomarch: error reading record header\n",
  };
  // The first text yields four words instead of five, "X" and "-1" fail as decimals, "E8C1X" is
  // one character too long for hex4, and the others lack a tab.
  for (const char* text : cases) {
    std::vector<nomarch_entry> entries;
    std::string error;
    EXPECT_FALSE(parse_nomarch_listing(text, entries, error)) << text;
    EXPECT_NE(std::string::npos, error.find("line 1")) << error;
  }
  std::vector<nomarch_entry> entries;
  std::string error;
  // No output is a valid listing of no entries; whether the walk found members is left to
  // compare_with_nomarch.
  EXPECT_TRUE(parse_nomarch_listing("", entries, error));
  EXPECT_TRUE(entries.empty());
}

TEST(NomarchListing, DisagreementsAreNamed) {
  formats::arc_verdict v = walk(formats::arc_member("A.COM", "aaa") + formats::arc_member("B.EXE", "bbb") + arc_end());
  ASSERT_TRUE(v.intact) << v.reason;
  auto entry = [](const char* name, uint64_t size, unsigned crc) {
    nomarch_entry e;
    e.name = name;
    e.method = 2;
    e.compressed_size = e.original_size = size;
    e.crc = crc;
    return e;
  };
  unsigned a = formats::crc16_arc("aaa"), b = formats::crc16_arc("bbb");
  // entry() fixes the method at 2, so this case takes a matching entry and changes that field
  // alone.
  nomarch_entry other_method = entry("B.EXE", 3, b);
  other_method.method = 3;
  struct compare_case {
    const char* name;
    std::vector<nomarch_entry> entries;
    const char* reason;
  } cases[] = {
      {"the same", {entry("A.COM", 3, a), entry("B.EXE", 3, b)}, ""},
      {"one more in nomarch",
       {entry("A.COM", 3, a), entry("B.EXE", 3, b), entry("EVIL.EXE", 68, 1)},
       "entry 3 (EVIL.EXE) is seen by nomarch only"},
      {"one fewer in nomarch", {entry("A.COM", 3, a)}, "entry 2 (B.EXE) is seen by the header walk only"},
      {"another name", {entry("A.COM", 3, a), entry("X.EXE", 3, b)}, "entry 2 (B.EXE) differs"},
      {"another size", {entry("A.COM", 4, a), entry("B.EXE", 3, b)}, "entry 1 (A.COM) differs"},
      {"another CRC", {entry("A.COM", 3, a), entry("B.EXE", 3, a)}, "entry 2 (B.EXE) differs"},
      {"another method", {entry("A.COM", 3, a), other_method}, "entry 2 (B.EXE) differs"},
  };
  for (const compare_case& c : cases) {
    std::string reason = compare_with_nomarch(v, c.entries);
    // Searching for an empty string succeeds in any text, so the case that expects no reason needs
    // an exact comparison; the others look for a part of the reason.
    if (*c.reason == '\0') {
      EXPECT_EQ("", reason) << c.name;
    } else {
      EXPECT_NE(std::string::npos, reason.find(c.reason)) << c.name << ": " << reason;
    }
  }
  // A name from the listing is escaped where it reaches a report.
  std::string reason = compare_with_nomarch(v, {entry("A.COM", 3, a), entry("B.EXE", 3, b), entry("E\x1B[2J", 1, 1)});
  // The third entry has no member beside it, so the name reported comes from the listing; its byte
  // 0x1B must arrive as four printable characters.
  EXPECT_NE(std::string::npos, reason.find("E\\x1B[2J")) << reason;
}
