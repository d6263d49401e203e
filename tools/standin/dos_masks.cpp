/*
 * Rewrites DOS masks into the forms host tools match, and tells which masks and member names to
 * refuse. The translators do not call the checks, so an empty or dashed mask passes straight
 * through them. Callers have to check first.
 */
#include "tools/standin/dos_masks.h"

#include "formats/lha_headers.h"
#include "tools/standin/ascii_text.h"

namespace standin {

bool check_mask(const std::string& dos_mask, std::string& error) {
  if (dos_mask.empty()) {
    error = "an empty mask";
    return false;
  }
  if (dos_mask[0] == '-') {
    error = "the mask " + dos_mask + " begins with \"-\"";
    return false;
  }
  return true;
}

std::string mask_for_unzip(const std::string& dos_mask) {
  if (dos_mask == "*.*") return "*";
  std::string out;
  for (char c : dos_mask) {
    if (c == '[')
      out += "[[]";
    else
      out.push_back(c);
  }
  return out;
}

std::string mask_bracket_form(const std::string& dos_mask) {
  if (dos_mask == "*.*") return "*";
  std::string out;
  for (char c : dos_mask) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Setting bit 0x20 lowers either case: 'C' (0x43) becomes 'c' (0x63), and 32 less gives 'C'
      // again. Bytes outside A-Z and a-z get no pair.
      char lower = static_cast<char>(c | 0x20);
      char upper = static_cast<char>(lower - 32);
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else if (c == '[') {
      out += "[[]";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string mask_lower(const std::string& dos_mask) {
  if (dos_mask == "*.*") return "*";
  return to_lower_ascii(dos_mask);
}

bool check_masks(const std::vector<std::string>& dos_masks, std::string& error) {
  // An empty list passes, and error is left untouched on success.
  for (const std::string& mask : dos_masks)
    if (!check_mask(mask, error)) return false;
  return true;
}

bool member_name_leaves_folder(const std::string& name) { return name.empty() || formats::is_traversal_name(name); }

}  // namespace standin
