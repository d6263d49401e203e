/*
 * Changes case for the ASCII letters only, whatever the locale, leaving other bytes as they are,
 * and tests how a string ends.
 */
#include "tools/standin/ascii_text.h"

namespace standin {

std::string to_lower_ascii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string to_upper_ascii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool equals_ignore_case(const std::string& a, const std::string& b) { return to_lower_ascii(a) == to_lower_ascii(b); }

bool ends_with(const std::string& text, const std::string& tail) {
  // The sizes are compared first, since the subtraction would wrap around for a tail longer than
  // text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace standin
