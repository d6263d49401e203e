/*
 * Escapes uploader text for reports and tells transfer padding from real trailing data.
 */
#include "formats/upload_bytes.h"

#include <cstdio>

namespace formats {

std::string escape_upload_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, because a negative char would print as FFFFFFEF instead of EF.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

bool is_transfer_padding(const unsigned char* bytes, size_t n) {
  // Checked first, so a long tail is refused unread.
  if (n >= transfer_padding_limit) return false;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != 0x1A && bytes[i] != 0x00) return false;
  return true;
}

}  // namespace formats
