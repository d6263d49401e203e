/*
 * Judges member names and prepares text taken from an upload for a report. member_must_be_scanned
 * cuts each name to its last component, checks that it is a plain DOS name and then tries the
 * masks, answering true as soon as one name calls for it. Text to be shown passes through
 * upload_text_lines, which splits, escapes and prefixes it before report_upload_text writes it
 * line by line.
 */
#include "tools/standin/upload_text.h"

#include "platform/dos_name.h"
#include "tools/standin/report_lines.h"

namespace standin {

const char upload_text_prefix[] = "  > ";

namespace {

// Refuses the blank too, as the range starts at 0x21; an empty text passes.
bool printable_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

bool is_plain_dos_name(const std::string& name) {
  return printable_ascii(name) && is_valid_83_name(name.c_str(), static_cast<int>(name.size()));
}

std::string member_base_name(const std::string& name) {
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool member_must_be_scanned(const std::vector<std::string>& names, const std::vector<std::string>& dos_masks) {
  bool any = false;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    any = true;
    // Folders may hold blanks in a plain archive, but not control or
    // non-ASCII bytes: those are where unpackers disagree.
    for (unsigned char c : name)
      if (c < 0x20 || c > 0x7E) return true;
    std::string base = member_base_name(name);
    if (!is_plain_dos_name(base)) return true;
    for (const std::string& mask : dos_masks) {
      if (mask == "*.*" || mask == "*") return true;
      if (wildcard_match(mask.c_str(), static_cast<int>(mask.size()), base.c_str(), static_cast<int>(base.size())))
        return true;
    }
  }
  // With no names, or only empty ones, nothing could be held against the masks, so the member is
  // scanned.
  return !any;
}

// Bytes from 0x80 up pass here, unlike in member_must_be_scanned.
bool has_control_characters(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::vector<std::string> upload_text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  size_t kept = 0;  // lines up to the last non-empty one
  auto finish = [&]() {
    lines.push_back(upload_text_prefix + escape_upload_text(line));
    if (!line.empty()) kept = lines.size();
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF ends one line, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      finish();
    } else {
      line += c;
    }
  }
  if (!line.empty()) finish();
  // Drops blank lines at the end but keeps inner ones: "a\n\nb\n\n" makes four lines and keeps
  // three, and a text of line ends alone gives none.
  lines.resize(kept);
  // An empty line keeps its prefix without the trailing blank.
  for (std::string& l : lines)
    if (l.size() == sizeof upload_text_prefix - 1) l.pop_back();
  return lines;
}

void report_upload_text(const std::string& text) {
  for (const std::string& line : upload_text_lines(text)) report_line(line);
}

std::string leaves_folder_reason(const std::string& shown_archive, const std::string& name) {
  return shown_archive + ": a member name leaves its folder: " + formats::shortened_upload_text(name);
}

}  // namespace standin
