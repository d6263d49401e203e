/*
 * Renders stored member names the way nomarch does and holds its verbose listing against the
 * members of the header walk. parse_nomarch_listing turns the text into entries and gives up at
 * the first line that does not fit; compare_with_nomarch then pairs entries and members by
 * position. The walk's names go through the same seven-bit rendering first, so both sides are
 * compared in the form nomarch prints.
 */
#include "tools/standin/pak_nomarch.h"

#include <cstdlib>

#include "formats/upload_bytes.h"

namespace standin {

namespace {

// Both sides of the comparison pass through this, because the listing's padding cannot be told
// from blanks that end a stored name.
std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Splits text at runs of blanks.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Digits only, so a sign or an empty text fails. The cap of 12 characters keeps the sum from
// wrapping before it meets the limit. On false, value may hold a partial or too large number.
bool decimal(const std::string& text, uint64_t limit, uint64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= limit;
}

bool hex4(const std::string& text, unsigned& value) {
  if (text.size() != 4) return false;
  value = 0;
  for (char c : text) {
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

bool parse_line(const std::string& line, nomarch_entry& entry) {
  size_t tab1 = line.find('\t');
  if (tab1 == std::string::npos) return false;
  size_t tab2 = line.find('\t', tab1 + 1);
  // Exactly two tabs: a third, say from inside a name, would leave it unclear where the fields
  // begin.
  if (tab2 == std::string::npos || line.find('\t', tab2 + 1) != std::string::npos) return false;
  entry.name = without_trailing_blanks(line.substr(0, tab1));
  // "2 (Stored)": the method number, then its kind in brackets.
  std::string method = line.substr(tab1 + 1, tab2 - tab1 - 1);
  size_t blank = method.find(' ');
  uint64_t number = 0;
  if (blank == std::string::npos || !decimal(method.substr(0, blank), 255, number)) return false;
  // The length test comes first so that the index after the blank exists. For "2 (Stored)" blank
  // is 1, the bracket sits at 2 and the length 10 passes the minimum of 4.
  if (method.size() < blank + 3 || method[blank + 1] != '(' || method.back() != ')') return false;
  entry.method = static_cast<int>(number);
  std::vector<std::string> words = words_of(line.substr(tab2 + 1));
  // Sizes, date, time and CRC; the date and time are counted but not compared.
  if (words.size() != 5) return false;
  return decimal(words[0], UINT32_MAX, entry.compressed_size) && decimal(words[1], UINT32_MAX, entry.original_size) &&
         hex4(words[4], entry.crc);
}

std::string entry_text(size_t index, const std::string& name) {
  return "entry " + std::to_string(index + 1) + " (" + formats::shortened_upload_text(name) + ")";
}

}  // namespace

std::string nomarch_shown_name(const std::string& stored) {
  std::string shown;
  for (unsigned char c : stored) {
    // Tested after masking, so 0x80 ends the name as a zero byte does: C5 58 80 41 gives "EX".
    if ((c & 0x7F) == 0) break;
    shown += static_cast<char>(c & 0x7F);
  }
  return shown;
}

std::string nomarch_written_name(const std::string& stored) {
  std::string written = nomarch_shown_name(stored);
  for (char& c : written) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '_';
  }
  return written;
}

bool parse_nomarch_listing(const std::string& listing, std::vector<nomarch_entry>& entries, std::string& error) {
  entries.clear();
  size_t start = 0;
  size_t number = 0;
  // A last line without LF is still read, while an empty line between others fails for want of
  // tabs. An empty listing succeeds with no entries, which leaves it to the comparison to report
  // the walk's members as unmatched.
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    start = end + 1;
    ++number;
    nomarch_entry entry;
    if (!parse_line(line, entry)) {
      error = "line " + std::to_string(number) +
              " of nomarch's listing has an unexpected shape: " + formats::escape_upload_text(line);
      return false;
    }
    entries.push_back(entry);
  }
  return true;
}

std::string compare_with_nomarch(const formats::arc_verdict& verdict, const std::vector<nomarch_entry>& entries) {
  // Only the common length is compared pairwise. With A, B, C in the walk and A, C listed, entry 2
  // is reported as differing, not B as missing.
  size_t count = verdict.members.size() < entries.size() ? verdict.members.size() : entries.size();
  for (size_t i = 0; i < count; ++i) {
    const formats::arc_member& m = verdict.members[i];
    const nomarch_entry& e = entries[i];
    bool same = without_trailing_blanks(nomarch_shown_name(m.name)) == e.name && m.method == e.method &&
                m.compressed_size == e.compressed_size && m.original_size == e.original_size && m.crc == e.crc;
    if (!same) return entry_text(i, m.name) + " differs between the header walk and nomarch";
  }
  if (entries.size() > count) return entry_text(count, entries[count].name) + " is seen by nomarch only";
  if (verdict.members.size() > count)
    return entry_text(count, verdict.members[count].name) + " is seen by the header walk only";
  return std::string();
}

}  // namespace standin
