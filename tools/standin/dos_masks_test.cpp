// DOS masks as the tools get them, and names that leave their folder.
#include "tools/standin/dos_masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace standin;

// The last row holds a '[' to show where it is escaped: in the unzip and bracket forms, not in the
// lower-case one. A closing ']' stays as it is in all three.
TEST(Masks, Translations) {
  struct mask_case {
    const char* dos;
    const char* unzip;
    const char* bracket;
    const char* lower;
  } cases[] = {
      {"*.*", "*", "*", "*"},
      {"*.com", "*.com", "*.[cC][oO][mM]", "*.com"},
      {"A?.EXE", "A?.EXE", "[aA]?.[eE][xX][eE]", "a?.exe"},
      {"X[1].OVR", "X[[]1].OVR", "[xX][[]1].[oO][vV][rR]", "x[1].ovr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.unzip, mask_for_unzip(c.dos));
    EXPECT_EQ(c.bracket, mask_bracket_form(c.dos));
    EXPECT_EQ(c.lower, mask_lower(c.dos));
  }
  // Only the results are checked here, not the wording left in error.
  std::string error;
  EXPECT_TRUE(check_mask("*.com", error));
  EXPECT_FALSE(check_mask("-d", error));
  EXPECT_FALSE(check_mask("", error));
}

TEST(MemberNames, ThoseThatLeaveTheirFolder) {
  struct name_case {
    const char* name;
    bool leaves;
  } cases[] = {
      {"A.COM", false},
      {"SUB/A.COM", false},
      {"SUB\\A.COM", false},
      {"A..B.EXE", false},
      {"..A.EXE", false},
      {"../A.COM", true},
      {"..\\A.COM", true},
      {"SUB/../../A.COM", true},
      {"/etc/A.COM", true},
      {"\\A.COM", true},
      {"C:A.COM", true},
      {"..", true},
      {"", true},
      // DOS drops trailing dots and blanks: each of these is ".." to it,
      // as the LHA and PAK walks have always said.
      {".. \\EVIL.EXE", true},
      {".../EVIL.EXE", true},
      {"SUB/. ./A.EXE", true},
      {"SUB/.../A.EXE", true},
      // Any component of nothing but dots and blanks counts, to be safe.
      {". /A.EXE", true},
      {"./A.EXE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.leaves, member_name_leaves_folder(c.name)) << c.name;
}

}  // namespace
