#include "tools/standin/lha_listing.h"

#include "tools/standin/upload_text.h"

namespace {

std::vector<std::string> lf_lines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t lf = output.find('\n', start);
    if (lf == std::string::npos) lf = output.size();
    std::string line = output.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

bool is_rule(const std::string& line) { return line.compare(0, 11, "---------- ") == 0; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool read_number(const std::string& word, uint64_t& value) {
  if (word.empty()) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_without_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// lhasa shows each byte outside printable ASCII as "?".
bool lhasa_shows(const std::string& stored, const std::string& shown) {
  if (stored.size() != shown.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(stored[i]);
    bool plain = c >= 0x20 && c < 0x7F;
    if (plain ? lower(stored[i]) != lower(shown[i]) : shown[i] != '?') return false;
  }
  return true;
}

std::string entries_text(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

std::string count_fault(const char* tool, size_t listed, size_t walked) {
  return std::string(tool) + " lists " + entries_text(listed) + " where its headers hold " + std::to_string(walked);
}

// bsdtar's escapes undone: \\ and the C letters, \ooo as one byte.
bool unescape_bsdtar(const std::string& line, std::string& out) {
  out.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i == line.size()) return false;
    const char* letters = "\\\\a\ab\bf\fn\nr\rt\tv\v";
    bool found = false;
    for (const char* l = letters; *l != '\0'; l += 2) {
      if (line[i] == l[0]) {
        out += l[1];
        found = true;
        break;
      }
    }
    if (found) continue;
    if (i + 3 > line.size() || line[i] > '3') return false;
    int value = 0;
    for (size_t k = i; k < i + 3; ++k) {
      if (line[k] < '0' || line[k] > '7') return false;
      value = value * 8 + (line[k] - '0');
    }
    i += 2;
    out += static_cast<char>(value);
  }
  return true;
}

// UTF-8 of characters U+0000..U+00FF back to one byte each.
bool latin1_of_utf8(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return false;
    unsigned char next = static_cast<unsigned char>(text[++i]);
    if ((next & 0xC0) != 0x80) return false;
    out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
  }
  return true;
}

}  // namespace

bool read_lhasa_listing(const std::string& output, std::vector<lhasa_listed_entry>& entries, std::string& reason) {
  entries.clear();
  std::vector<std::string> lines = lf_lines(output);
  size_t i = 0;
  while (i < lines.size() && !is_rule(lines[i])) ++i;
  if (i == lines.size()) {
    reason = "lhasa's listing has no column rule";
    return false;
  }
  for (++i; i < lines.size() && !is_rule(lines[i]); ++i) {
    const std::string& s = lines[i];
    // " -lhX- CRC4 " then the 12 columns of the stamp, a blank, the name.
    size_t p = 0;
    for (; p + 25 <= s.size(); ++p) {
      if (s[p] == ' ' && s[p + 1] == '-' && s[p + 5] == '-' && s[p + 6] == ' ' && is_hex(s[p + 7]) &&
          is_hex(s[p + 8]) && is_hex(s[p + 9]) && is_hex(s[p + 10]) && s[p + 11] == ' ' && s[p + 24] == ' ')
        break;
    }
    std::vector<std::string> words;
    if (p + 25 <= s.size()) {
      size_t at = 0;
      while (at < p) {
        while (at < p && s[at] == ' ') ++at;
        size_t start = at;
        while (at < p && s[at] != ' ') ++at;
        if (at > start) words.push_back(s.substr(start, at - start));
      }
    }
    lhasa_listed_entry e;
    if (words.size() < 3 || !read_number(words[words.size() - 3], e.packed) ||
        !read_number(words[words.size() - 2], e.size)) {
      reason = "lhasa's listing has a line of an unexpected shape: " + escape_upload_text(s);
      return false;
    }
    e.method = s.substr(p + 1, 5);
    e.name = s.substr(p + 25);
    entries.push_back(e);
  }
  if (i == lines.size()) {
    reason = "lhasa's listing has no closing rule";
    return false;
  }
  return true;
}

std::string lhasa_listing_fault(const lha_verdict& verdict, const std::vector<lhasa_listed_entry>& entries) {
  if (entries.size() != verdict.members.size()) return count_fault("lhasa", entries.size(), verdict.members.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const lha_member& m = verdict.members[i];
    std::string number = "entry " + std::to_string(i + 1);
    if (!lhasa_shows(m.name, entries[i].name))
      return number + " is " + escape_upload_text(m.name) + " in its headers but " +
             escape_upload_text(entries[i].name) + " to lhasa";
    if (entries[i].method != m.method || entries[i].packed != m.compressed_size || entries[i].size != m.original_size)
      return number + " (" + escape_upload_text(m.name) + ") has another method or size to lhasa than in its headers";
  }
  return std::string();
}

bool read_bsdtar_listing(const std::string& output, std::vector<std::string>& names, std::string& reason) {
  names.clear();
  for (const std::string& line : lf_lines(output)) {
    std::string raw, name;
    if (!unescape_bsdtar(line, raw) || !latin1_of_utf8(raw, name)) {
      reason = "bsdtar names an entry in a way that cannot be read back: " + escape_upload_text(line);
      return false;
    }
    names.push_back(name);
  }
  return true;
}

std::string bsdtar_listing_fault(const lha_verdict& verdict, const std::vector<std::string>& names) {
  if (names.size() != verdict.members.size()) return count_fault("bsdtar", names.size(), verdict.members.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const lha_member& m = verdict.members[i];
    if (!same_without_case(m.name, names[i]))
      return "entry " + std::to_string(i + 1) + " is " + escape_upload_text(m.name) + " in its headers but " +
             escape_upload_text(names[i]) + " to bsdtar";
  }
  return std::string();
}
