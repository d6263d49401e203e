/*
 * Pins down the DOS name rules by feeding literal names to the pure functions and comparing the
 * answers. The larger tests walk a local table of names and expected results, with len supplying
 * the explicit length the functions take. Checks are EXPECT, not ASSERT, so one bad row is
 * reported with its name and the rest still run. The tests share no state and need no order.
 */
#include "platform/dos_name.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The cast matches the int length parameters. Counting stops at the first NUL, so a name with one
// inside cannot be tested through this helper.
int len(const char* s) { return static_cast<int>(std::strlen(s)); }

TEST(dos_name, legal_characters) {
  // The escapes are the edges of the control ranges: 1, 31 and 127. A hex digit typed straight
  // after one would be absorbed into that escape.
  const char* illegal = " \"*+,;<=>?[]|:\\/\x01\x1f\x7f";
  for (const char* p = illegal; *p; ++p)
    EXPECT_FALSE(is_legal_name_char(static_cast<unsigned char>(*p))) << "char " << int(*p);
  const char* legal = "AZaz09!#$%&'()-@^_`{}~.";
  for (const char* p = legal; *p; ++p) EXPECT_TRUE(is_legal_name_char(static_cast<unsigned char>(*p))) << *p;
  EXPECT_TRUE(is_legal_name_char(0x80));  // code page letters
  // Zero needs its own check because it ends the string the loop above walks.
  EXPECT_FALSE(is_legal_name_char(0));
  EXPECT_FALSE(is_legal_component("", 0));
  // Longer than 8.3 and with two dots, yet accepted: a component is judged by its characters
  // alone.
  EXPECT_TRUE(is_legal_component("A_LONG_HOST_NAME.tar.gz", len("A_LONG_HOST_NAME.tar.gz")));
  EXPECT_FALSE(is_legal_component("MY FILE", 7));
}

TEST(dos_name, trailing_dots_and_blanks) {
  struct {
    const char* name;
    // The length kept, not the number dropped: "FOO. . " loses blank, dot, blank, dot and goes
    // from 7 to 3.
    int expected;
  } cases[] = {
      {"FOO", 3}, {"FOO.", 3}, {"FOO. . ", 3}, {"FOO.ZIP..", 7}, {"FOO   ", 3},
      {".", 1},   {"..", 2},   {"...", 0},     {" ", 0},         {".X", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, trimmed_component_length(c.name, len(c.name))) << c.name;
}

TEST(dos_name, valid_83_names) {
  struct {
    const char* name;
    // Shape only: "CON" and "NUL.ZIP" are valid here although is_device_name claims both.
    bool valid;
  } cases[] = {
      {"FOO.ZIP", true},      {"foo.zip", true},        {"A", true},
      {"ABCDEFGH.ABC", true}, {"ABCDEFGHI.ABC", false}, {"ABC.ABCD", false},
      {"FOO.", false},        {".PROFILE", false},      {".", false},
      {"..", false},          {"A.B.C", false},         {"", false},
      {"FOO BAR.ZIP", false}, {"FO*.ZIP", false},       {"FO?.ZIP", false},
      {"A+B.ZIP", false},     {"A[1].ZIP", false},      {"NUL.ZIP", true},
      {"CON", true},          {"$$$.&&&", true},        {"ARJCMT.$$$", true},
      {"FOO.@@@", true},      {"A:B", false},           {"_~1.{}", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, is_valid_83_name(c.name, len(c.name))) << c.name;
}

TEST(dos_name, device_names_whatever_the_extension) {
  struct {
    const char* name;
    // The part before the dot must match whole, so "CONS.ZIP" and "ZIP.CON" are no devices.
    bool device;
  } cases[] = {
      {"CON", true},       {"con.zip", true},    {"Nul.Arj", true},   {"AUX.LZH", true},   {"PRN.", true},
      {"CLOCK$", true},    {"clock$.zip", true}, {"COM1.ZIP", true},  {"COM4", true},      {"LPT3.X", true},
      {"COM5.ZIP", false}, {"LPT4", false},      {"CONS.ZIP", false}, {"CO.ZIP", false},   {"ZIP.CON", false},
      {"AUXX", false},     {".CON", false},      {"", false},         {"NULL.ARJ", false}, {"CLOCK.ZIP", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.device, is_device_name(c.name, len(c.name))) << c.name;
  EXPECT_TRUE(is_device_name("CONSOLE", 3)) << "only the length given counts";
}

TEST(dos_name, wildcard_templates) {
  struct {
    // Matching is by position: in "*.?" the extension is "?" and two blanks, so the "I" of "ZIP"
    // meets a blank and fails.
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "FOO.ZIP", true},
      {"*.*", "NOEXT", true},  // an empty extension is all padding
      {"*.zip", "FOO.ZIP", true},
      {"*.ZIP", "foo.zip", true},
      {"*.zip", "FOO.ZI", false},
      {"*", "NOEXT", true},
      {"*", "FOO.ZIP", false},  // no dot: the extension field must be blank
      {"*.", "NOEXT", true},
      {"*.", "FOO.ZIP", false},
      {"F*X.ZIP", "FOO.ZIP", true},  // what follows * in its field is ignored
      {"F*X.ZIP", "BAR.ZIP", false},
      {"?.ZIP", "A.ZIP", true},
      {"?.ZIP", "AB.ZIP", false},
      {"FOO?.ZIP", "FOO.ZIP", true},  // ? matches padding
      {"????????.???", "A.B", true},
      {"*.Z*", "FOO.ZIP", true},
      {"*.Z?P", "FOO.ZAP", true},
      {"*.?", "FOO.ZIP", false},
      {"FOO.ZIP", "foo.zip", true},
      {"FOO.ZIP", "FOO.ZIQ", false},
      {"ABCDEFGHIJ.ZIP", "ABCDEFGH.ZIP", true},  // a template is cut to its fields
      {"*.*", "FOO", true},
      {"*.ARJ", "FOO.ARC", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.match, wildcard_match(c.pattern, len(c.pattern), c.name, len(c.name))) << c.pattern << " vs " << c.name;
}

TEST(dos_name, has_wildcards) {
  EXPECT_TRUE(has_wildcards("*.ZIP", 5));
  EXPECT_TRUE(has_wildcards("A?", 2));
  EXPECT_FALSE(has_wildcards("FOO.ZIP", 7));
  // The star sits at index 1, just past the length given.
  EXPECT_FALSE(has_wildcards("A*", 1));  // only the given length counts
}

}  // namespace
