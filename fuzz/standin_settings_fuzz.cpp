// The stand-ins' numeric settings on any text, and the limit check on any
// declared sizes: a value is taken only when it is a plain decimal number
// in range, a bad one is refused with an error naming its variable, and an
// archive passes the limits exactly when it keeps within every one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/standin_settings.h"

using namespace standin;

namespace {

constexpr char target[] = "standin_settings";
constexpr size_t value_bound = 4096;

struct setting {
  const char* name;
  uint64_t fallback, low, high;
};
constexpr setting settings[] = {{"VORKELT_TOOL_TIMEOUT", 300, 1, 86400},
                                {"VORKELT_MAX_TOTAL_SIZE", 1073741824ull, 1, UINT64_MAX / 2},
                                {"VORKELT_MAX_RATIO", 200, 1, 1000000000ull},
                                {"VORKELT_MAX_MEMBERS", 10000, 1, 100000000ull}};

// The value a setting's text gives; false when it must be refused.
bool expected_value(const std::string& text, const setting& s, uint64_t& value) {
  value = s.fallback;
  if (text.empty()) return true;
  unsigned __int128 number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > UINT64_MAX) return false;
  }
  if (number < s.low || number > s.high) return false;
  value = static_cast<uint64_t>(number);
  return true;
}

uint64_t u64_at(const std::string& bytes, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i)
    v |= static_cast<uint64_t>(at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0) << (8 * i);
  return v;
}

}  // namespace

int fuzz_standin_settings(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string values[4];
  size_t at = 0;
  for (std::string& value : values) {
    size_t newline = input.find('\n', at);
    size_t end = newline == std::string::npos ? input.size() : newline;
    if (at < input.size()) value = input.substr(at, end - at);
    value = value.substr(0, value.find('\0'));  // the environment holds C strings
    at = newline == std::string::npos ? input.size() : newline + 1;
  }
  std::string facts_bytes = input.substr(at);

  // putenv on buffers of our own: setenv would keep every value it was
  // ever given, and a long run would grow without end. They are taken out
  // of the environment again before this returns.
  char entries[4][value_bound + 64];
  for (int i = 0; i < 4; ++i) {
    values[i] = values[i].substr(0, value_bound);
    std::snprintf(entries[i], sizeof entries[i], "%s=%s", settings[i].name, values[i].c_str());
    putenv(entries[i]);
  }
  standin_limits limits;
  std::string error;
  bool ok = read_limits(limits, error);
  for (int i = 0; i < 4; ++i) unsetenv(settings[i].name);

  uint64_t want[4];
  int first_bad = -1;
  for (int i = 0; i < 4; ++i)
    if (!expected_value(values[i], settings[i], want[i]) && first_bad < 0) first_bad = i;
  FUZZ_CHECK(target, ok == (first_bad < 0), ok ? "a bad setting was taken" : "a good setting was refused: " + error);
  if (!ok) {
    std::string named = std::string(settings[first_bad].name) + "=";
    FUZZ_CHECK(target, error.compare(0, named.size(), named) == 0, "the error does not name its setting: " + error);
    return 0;
  }
  FUZZ_CHECK(target,
             static_cast<uint64_t>(limits.tool_timeout_seconds) == want[0] && limits.max_total_size == want[1] &&
                 limits.max_ratio == want[2] && limits.max_members == want[3],
             "a setting was read wrong");

  archive_facts facts;
  facts.members = u64_at(facts_bytes, 0);
  facts.total_original = u64_at(facts_bytes, 8);
  facts.archive_size = u64_at(facts_bytes, 16);
  if (facts_bytes.size() < 24) facts.members %= 20000, facts.total_original >>= 20, facts.archive_size >>= 24;
  std::string reason;
  bool within = check_limits(facts, limits, "FOO.ZIP", reason);
  unsigned __int128 allowed =
      static_cast<unsigned __int128>(limits.max_ratio) * (facts.archive_size ? facts.archive_size : 1);
  bool expected = facts.members <= limits.max_members && facts.total_original <= limits.max_total_size &&
                  !(facts.total_original > ratio_floor_bytes && facts.total_original > allowed);
  FUZZ_CHECK(target, within == expected,
             within ? "an archive over a limit passed" : "an archive within the limits was refused");
  FUZZ_CHECK(target, within == reason.empty(), "a verdict and its reason disagree");
  FUZZ_CHECK(target, within || reason.compare(0, 8, "FOO.ZIP ") == 0, "the reason does not name the archive");
  return 0;
}
