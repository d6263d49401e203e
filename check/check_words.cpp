/*
 * Turns settings, slot numbers, DOS errors and plain numbers into the text the checks print; each
 * function works from its arguments alone.
 */
#include "check/check_words.h"

#include <cctype>

namespace check {

std::string setting(const check_state& state, int s) {
  const config_value& v = state.operator_config.slots[s];
  return std::string(v.text, static_cast<size_t>(v.length));
}

std::string line_of(int s) { return "line " + std::to_string(s + 1) + " of VORKELT.CFG"; }

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

const char* error_words(int error) {
  switch (error) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "no handle free";
    case 5:
      return "access denied";
    case 18:
      return "no more files";
    case 101:
      return "disk full";
    case 103:
      return "file not open";
    default:
      return "error";
  }
}

bool has_drive(const std::string& path) {
  // The cast is needed because isalpha is undefined for a negative char.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string with_commas(long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  int count = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    out.insert(out.begin(), digits[i]);
    // The digits are placed from the right; the two tests on i keep a comma from leading, so
    // 123456 gives "123,456" and -123 stays "-123".
    if (++count % 3 == 0 && i > 0 && digits[i - 1] != '-') out.insert(out.begin(), ',');
  }
  return out;
}

}  // namespace check
