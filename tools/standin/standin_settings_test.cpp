// The settings and the limits an archive must keep within.
#include "tools/standin/standin_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using namespace standin;

TEST(Settings, NumbersAreCheckedAndNamed) {
  struct setting_case {
    const char* value;  // nullptr: unset
    bool ok;
    // Compared only when ok is true, so the 0 in the failing rows is never looked at.
    uint64_t result;
  } cases[] = {
      {nullptr, true, 7}, {"", true, 7},    {"12", true, 12},  {"0", false, 0},  {"101", false, 0},
      {"abc", false, 0},  {"-3", false, 0}, {"1e3", false, 0}, {" 5", false, 0}, {"99999999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr)
      unsetenv("VORKELT_TEST_SETTING");
    else
      setenv("VORKELT_TEST_SETTING", c.value, 1);
    uint64_t v = 0;
    std::string error;
    // With the range 1 to 100, the rows 0 and 101 sit just outside either end, and the row of 23
    // nines is too long for 64 bits, so it fails while its digits are still being read.
    bool ok = read_number_setting("VORKELT_TEST_SETTING", 7, 1, 100, v, error);
    EXPECT_EQ(c.ok, ok) << (c.value ? c.value : "(unset)");
    if (ok) {
      EXPECT_EQ(c.result, v);
    } else {
      EXPECT_NE(std::string::npos, error.find("VORKELT_TEST_SETTING")) << error;
    }
  }
  unsetenv("VORKELT_TEST_SETTING");
}

// check_limits stops at the first limit broken, so each failing row keeps within the limits tested
// before the one it names. The ratio rows declare 60 MiB in 1 MiB, which is 60 against 50, and 2
// MiB in an empty archive, which is counted as one byte.
TEST(Limits, EachLimitNamesItself) {
  standin_limits limits;
  limits.max_members = 10;
  limits.max_total_size = 100u << 20;
  limits.max_ratio = 50;
  struct limit_case {
    archive_facts facts;
    const char* named;  // nullptr: within limits
  } cases[] = {
      {{10, 1000, 100}, nullptr},
      {{11, 1000, 100}, "VORKELT_MAX_MEMBERS"},
      {{1, (100u << 20) + 1, 50u << 20}, "VORKELT_MAX_TOTAL_SIZE"},
      {{1, 60u << 20, 1u << 20}, "VORKELT_MAX_RATIO"},
      {{1, 1u << 20, 10}, nullptr},  // under the ratio floor: a tiny well-packed archive passes
      {{1, 2u << 20, 0}, "VORKELT_MAX_RATIO"},
  };
  for (const auto& c : cases) {
    std::string reason;
    bool ok = check_limits(c.facts, limits, "FOO.ZIP", reason);
    EXPECT_EQ(c.named == nullptr, ok) << reason;
    if (c.named != nullptr) {
      EXPECT_NE(std::string::npos, reason.find(c.named)) << reason;
    }
  }
}

}  // namespace
