/*
 * Turns environment text into bounded numbers and holds an archive's declared figures against
 * them. read_limits passes each setting through read_number_setting, with the size, ratio and
 * member values already in the struct as fallbacks, and stops at the first bad one. check_limits
 * then reports the first limit broken: members, total size, then ratio.
 */
#include "tools/standin/standin_settings.h"

#include <algorithm>
#include <cstdlib>

namespace standin {

bool read_number_setting(const char* name, uint64_t fallback, uint64_t low, uint64_t high, uint64_t& value,
                         std::string& error) {
  const char* text = std::getenv(name);
  // Set before parsing, so a rejected text leaves the fallback in value. The fallback itself is
  // not held against low and high.
  value = fallback;
  if (text == nullptr || *text == '\0') return true;
  uint64_t number = 0;
  bool ok = true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      ok = false;
      break;
    }
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tested before multiplying, since unsigned arithmetic wraps silently: after
    // 1844674407370955161 a digit 5 just fits and a 6 is refused.
    if (number > (UINT64_MAX - digit) / 10) {
      ok = false;
      break;
    }
    number = number * 10 + digit;
  }
  if (!ok || number < low || number > high) {
    error = std::string(name) + "=" + text + " is not a whole number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  value = number;
  return true;
}

bool read_tool_timeout(int& seconds, std::string& error) {
  uint64_t v = 0;
  if (!read_number_setting("VORKELT_TOOL_TIMEOUT", 300, 1, 86400, v, error)) return false;
  seconds = static_cast<int>(v);
  return true;
}

bool read_limits(standin_limits& limits, std::string& error) {
  if (!read_tool_timeout(limits.tool_timeout_seconds, error)) return false;
  uint64_t v = 0;
  if (!read_number_setting("VORKELT_MAX_TOTAL_SIZE", limits.max_total_size, 1, UINT64_MAX / 2, v, error)) return false;
  limits.max_total_size = v;
  if (!read_number_setting("VORKELT_MAX_RATIO", limits.max_ratio, 1, 1000000000ull, v, error)) return false;
  limits.max_ratio = v;
  if (!read_number_setting("VORKELT_MAX_MEMBERS", limits.max_members, 1, 100000000ull, v, error)) return false;
  limits.max_members = v;
  return true;
}

bool check_limits(const archive_facts& facts, const standin_limits& limits, const std::string& shown_name,
                  std::string& reason) {
  if (facts.members > limits.max_members) {
    reason = shown_name + " declares " + std::to_string(facts.members) +
             " members, more than VORKELT_MAX_MEMBERS=" + std::to_string(limits.max_members);
    return false;
  }
  if (facts.total_original > limits.max_total_size) {
    reason = shown_name + " declares " + std::to_string(facts.total_original) +
             " bytes of members, more than VORKELT_MAX_TOTAL_SIZE=" + std::to_string(limits.max_total_size);
    return false;
  }
  if (facts.total_original > ratio_floor_bytes) {
    // An empty archive counts as one byte, which keeps the division defined.
    uint64_t size = std::max<uint64_t>(facts.archive_size, 1);
    // The quotient test runs first so that max_ratio * size cannot wrap. The product then catches
    // the remainder that division drops: at ratio 200 and size 10000, 2000000 bytes pass and
    // 2000001 do not.
    if (facts.total_original / size >= limits.max_ratio && facts.total_original > limits.max_ratio * size) {
      reason = shown_name + " declares " + std::to_string(facts.total_original) + " bytes of members in " +
               std::to_string(facts.archive_size) +
               " bytes, a ratio over VORKELT_MAX_RATIO=" + std::to_string(limits.max_ratio);
      return false;
    }
  }
  return true;
}

}  // namespace standin
