/*
 * Escapes uploader text through shown_bytes and recognises short transfer padding.
 */
#include "formats/upload_bytes.h"

#include "platform/shown_text.h"

namespace formats {

std::string escape_upload_text(const std::string& text) { return shown_bytes(text); }

std::string shortened_upload_text(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string one = shown_bytes(text.substr(i, 1));
    // Tested before appending, so an escape that does not fit is left out whole, and text of
    // exactly the limit passes uncut.
    if (shown.size() + one.size() > shortened_text_limit)
      return shown + "...(escaped, cut to " + std::to_string(shown.size()) + " characters)";
    shown += one;
  }
  return shown;
}

bool is_transfer_padding(const unsigned char* bytes, size_t n) {
  if (n >= transfer_padding_limit) return false;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != 0x1A && bytes[i] != 0x00) return false;
  return true;
}

}  // namespace formats
