/*
 * Turns what lhasa and libarchive say about an archive into comparable lists and sets them,
 * position by position, against the members of a finished header walk. libarchive_readable_header
 * comes before libarchive's reading: it patches a copy of one member's header so that libarchive
 * can list the member. Each read function must return true before its list goes to the matching
 * fault function, which returns the first difference as text. Names and lines quoted in a reason
 * pass through escape_upload_text first. Nothing is kept between calls.
 */
#include "tools/standin/lha_listing.h"

#include <algorithm>
#include <cstring>

#include "formats/little_endian.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/upload_text.h"

namespace standin {

namespace {

// A line shorter than the 11 characters compares unequal, so no length check is needed.
bool is_rule(const std::string& line) { return line.compare(0, 11, "---------- ") == 0; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool read_number(const std::string& word, uint64_t& value) {
  if (word.empty()) return false;
  value = 0;
  for (char c : word) {
    // The bound is tested before multiplying, so value * 10 + 9 cannot wrap. It is slightly
    // strict: 18446744073709551609 is the largest number accepted. On false, value may hold the
    // digits read so far.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Backslash, 0xFF and "/" all count as the folder separator, and only ASCII letters are folded, so
// other bytes must match exactly.
char path_char(char c) { return c == '\\' || static_cast<unsigned char>(c) == 0xFF ? '/' : lower(c); }

bool same_path_without_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (path_char(a[i]) != path_char(b[i])) return false;
  return true;
}

// lhasa shows each byte outside printable ASCII as "?".
bool lhasa_shows(const std::string& stored, const std::string& shown) {
  if (stored.size() != shown.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(stored[i]);
    bool plain = c >= 0x20 && c < 0x7F;
    // A stored 0x84 matches only "?", while a stored "A" matches "A" or "a". Each stored byte
    // takes one shown character, hence the equal sizes above.
    if (plain ? lower(stored[i]) != lower(shown[i]) : shown[i] != '?') return false;
  }
  return true;
}

std::string entries_text(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

std::string count_fault(const char* tool, size_t listed, size_t walked) {
  return std::string(tool) + " lists " + entries_text(listed) + " where its headers hold " + std::to_string(walked);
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
    // Only the lead bytes 0xC2 and 0xC3 encode U+0080 to U+00FF; a higher character, an overlong
    // form or a sequence cut at the end is refused.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return false;
    unsigned char next = static_cast<unsigned char>(text[++i]);
    if ((next & 0xC0) != 0x80) return false;
    // For C3 A9 this is (3 << 6) | 0x29 = 0xE9.
    out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
  }
  return true;
}

// An extended header's size field: 2 bytes, or 4 at level 3.
uint32_t get_size_field(const std::vector<unsigned char>& h, size_t at, size_t field) {
  return field == 4 ? formats::get_le32(h, at) : formats::get_le16(h, at);
}

void set_size_field(std::vector<unsigned char>& h, size_t at, size_t field, uint32_t v) {
  if (field == 4)
    formats::set_le32(h, at, v);
  else
    formats::set_le16(h, at, v);
}

// Reads up to method[3], so the caller must have checked the length of method first.
bool lh_family(const std::string& method) {
  char c = method[3];
  return method[1] == 'l' && method[2] == 'h' && ((c >= '0' && c <= '7') || c == 'd');
}

// libarchive's test of a header's method, level and attribute.
bool libarchive_takes_method(const formats::lha_member& m) {
  if (lh_family(m.method)) return m.level == 0 || m.attribute == 0x20;
  char c = m.method[3];
  return m.method[1] == 'l' && m.method[2] == 'z' && m.level == 0 && (c == 's' || c == '4' || c == '5');
}

constexpr unsigned char ext_directory = 0x02;
constexpr unsigned char ext_comment = 0x3F;
constexpr unsigned char ext_code_page = 0x46;

// Bytes put into a header, and the size field (if any) that must count them.
struct insertion {
  // An offset in the header as it was before any insertion.
  size_t at = 0;
  std::vector<unsigned char> bytes;
  size_t size_at = 0;  // 0: none
};

}  // namespace

// Rebuilds the folder part by part: "a/b/../c" grows to "a/b/", falls back to "a/" and ends as
// "a/c". A leading "/" is kept as a root that ".." cannot remove, and the text after the last
// slash is appended untouched.
std::string lhasa_path(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return name;
  std::string out = name[0] == '/' ? "/" : "";
  const size_t root = out.size();
  // While start is at or before the last slash, find always meets a slash, so end is never npos.
  for (size_t start = root; start <= slash;) {
    size_t end = name.find('/', start);
    std::string part = name.substr(start, end - start);
    if (part == "..") {
      // lhasa steps back one folder, never above the start.
      size_t cut = out.size() > root ? out.find_last_of('/', out.size() - 2) : std::string::npos;
      out.resize(cut == std::string::npos || cut < root ? root : cut + 1);
    } else if (!part.empty() && part != ".") {
      out += part + "/";
    }
    start = end + 1;
  }
  return out + name.substr(slash + 1);
}

// Same-length edits are made at once in the copy h; insertions are collected and applied later,
// because the offsets from the walk hold only while nothing has moved. Lengths are then corrected
// and the header sealed. On false, out is left empty.
bool libarchive_readable_header(const formats::lha_member& m, const std::vector<unsigned char>& header,
                                std::vector<unsigned char>& out) {
  out.clear();
  if (header.size() < 22 || m.method.size() != 5) return false;
  std::vector<unsigned char> h = header;
  bool changed = false;
  const size_t field = static_cast<size_t>(m.size_field);
  // Made relative to the member's header; 0 stands for no CRC field.
  size_t crc_at = m.crc_offset != 0 ? static_cast<size_t>(m.crc_offset - m.header_offset) : 0;
  if (!libarchive_takes_method(m)) {
    // "-lh5-" at level 1 with attribute 0x10 keeps its method and only gets the new attribute;
    // "-pm1-" at level 0 only gets the new method.
    if (!lh_family(m.method)) std::memcpy(h.data() + 2, "-lh5-", 5);
    if (m.level > 0) h[19] = 0x20;
    changed = true;
  }
  std::vector<insertion> insertions;
  for (const formats::lha_extended& e : m.extended) {
    // The offset is that of the type byte. The header's own size field lies just before it, and
    // e.size counts the type, the data and the next header's size field.
    size_t at = static_cast<size_t>(e.offset - m.header_offset);
    if (at + e.size > h.size() || at < field) return false;
    if (e.type == ext_code_page) {
      h[at] = ext_comment;
      changed = true;
    }
    size_t data_len = e.size - 1 - field;
    if (e.type == ext_directory && data_len >= 1) {
      // With 2-byte size fields, a directory "DIR" has size 1 + 3 + 2 = 6. If its type byte is at
      // 30, the last data byte is at 33, 0xFF goes in at 34, and the size field at 28 becomes 7.
      unsigned char last = h[at + e.size - field - 1];
      if (last != 0xFF && last != '/') insertions.push_back({at + e.size - field, {0xFF}, at - field});
    }
  }
  if (m.level >= 2 && m.crc_offset == 0) {
    if (m.extended.size() >= 4096) return false;  // one more than the walk takes
    // A common header first in the chain, its "next size" the old first size.
    size_t first = m.level == 2 ? 24 : 28;
    insertion common;
    common.at = first;
    // The bytes are a size field, type 0x00 and two CRC bytes, zero until sealing. The size stored
    // is 3 + field, since it also counts the old first size field that now follows.
    common.bytes.assign(field + 3, 0);
    set_size_field(common.bytes, 0, field, static_cast<uint32_t>(3 + field));
    insertions.push_back(common);
  }
  if (m.os9_68k_length) {
    // Its true length, below; no longer marked OS-9/68k, which lhasa (and
    // our walk) would read as 2 bytes more again.
    h[23] = 'U';
    changed = true;
  }
  if (!changed && insertions.empty()) return false;

  // Working from the highest offset down keeps the offsets of the insertions still to come valid.
  std::sort(insertions.begin(), insertions.end(), [](const insertion& a, const insertion& b) { return a.at > b.at; });
  size_t inserted = 0;
  for (const insertion& in : insertions) {
    if (in.size_at != 0) {
      // The size field lies before the insertion point, so insertions already made further back
      // have not moved it.
      uint32_t size = get_size_field(h, in.size_at, field);
      if (field == 2 && size + in.bytes.size() > 0xFFFF) return false;
      set_size_field(h, in.size_at, field, size + static_cast<uint32_t>(in.bytes.size()));
    }
    h.insert(h.begin() + static_cast<std::ptrdiff_t>(in.at), in.bytes.begin(), in.bytes.end());
    inserted += in.bytes.size();
    // An insertion at or before the CRC field pushes it back by as many bytes.
    if (crc_at != 0 && in.at <= crc_at) crc_at += in.bytes.size();
    // Skips the new size field and type byte: at level 2 the CRC lands at 24 + 2 + 1 = 27.
    if (in.size_at == 0) crc_at = in.at + field + 1;  // the common header put first
  }
  // At level 1 the field at offset 7 counts the extended headers together with the data, so it
  // must grow with them or the next member would be looked for too early.
  if (m.level == 1 && inserted > 0) formats::set_le32(h, 7, formats::get_le32(h, 7) + static_cast<uint32_t>(inserted));
  if (m.level == 2) {
    // A length whose low byte is 0 would read as the end byte.
    if ((h.size() & 0xFF) == 0) h.push_back(0);
    // Tested after the padding byte, which can itself lengthen the header.
    if (h.size() > 0xFFFF) return false;
    formats::set_le16(h, 0, static_cast<uint32_t>(h.size()));
  }
  if (m.level == 3) formats::set_le32(h, 24, static_cast<uint32_t>(h.size()));
  // Sealing comes last because the checksum and CRC cover the lengths and bytes changed above.
  formats::seal_lha_header(m.level, h, crc_at);
  out = h;
  return true;
}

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
    // The leftmost match wins, so a file name that happens to contain the same pattern cannot
    // shift the columns. The 25 characters are a blank, method (5), blank, CRC (4), blank, stamp
    // (12) and blank. Without a match, words stays empty and the line is refused below.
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
    // Counted from the end, since the number of words in front varies. With "120 300 40.0%" before
    // the method, packed is 120 and size 300; the ratio is not read.
    if (words.size() < 3 || !read_number(words[words.size() - 3], e.packed) ||
        !read_number(words[words.size() - 2], e.size)) {
      reason = "lhasa's listing has a line of an unexpected shape: " + escape_upload_text(s);
      return false;
    }
    e.method = s.substr(p + 1, 5);
    e.name = s.substr(p + 25);
    entries.push_back(e);
  }
  // Running out of lines before the second rule means the listing is incomplete, so it is refused
  // although entries is already filled.
  if (i == lines.size()) {
    reason = "lhasa's listing has no closing rule";
    return false;
  }
  return true;
}

std::string lhasa_listing_fault(const formats::lha_verdict& verdict, const std::vector<lhasa_listed_entry>& entries) {
  // Points into verdict.members, so the positions below count only the members lhasa reads, and an
  // entry number can differ from the member's place in the archive.
  std::vector<const formats::lha_member*> read;
  for (const formats::lha_member& m : verdict.members)
    if (!m.lhasa_stops) read.push_back(&m);
  if (entries.size() != read.size()) return count_fault("lhasa", entries.size(), read.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const formats::lha_member& m = *read[i];
    std::string number = "entry " + std::to_string(i + 1);
    // The comparison uses lhasa_name, but the message shows name.
    if (!lhasa_shows(lhasa_path(m.lhasa_name), entries[i].name))
      return number + " is " + escape_upload_text(m.name) + " in its headers but " +
             escape_upload_text(entries[i].name) + " to lhasa";
    if (entries[i].method != m.method || entries[i].packed != m.compressed_size || entries[i].size != m.original_size)
      return number + " (" + escape_upload_text(m.name) + ") has another method or size to lhasa than in its headers";
  }
  return std::string();
}

bool read_libarchive_names(const std::vector<std::string>& listed, std::vector<std::string>& names,
                           std::string& reason) {
  names.clear();
  for (const std::string& text : listed) {
    std::string name;
    if (!latin1_of_utf8(text, name)) {
      reason = "libarchive names an entry in a way that cannot be read back: " + escape_upload_text(text);
      return false;
    }
    names.push_back(name);
  }
  return true;
}

std::string libarchive_listing_fault(const formats::lha_verdict& verdict, const std::vector<std::string>& names) {
  // Members with lhasa_stops set count here, unlike in lhasa's comparison. Equal counts also keep
  // the index into members in range.
  if (names.size() != verdict.members.size()) return count_fault("libarchive", names.size(), verdict.members.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const formats::lha_member& m = verdict.members[i];
    // "DOCS\A.TXT" and "docs/a.txt" count as the same name.
    if (!same_path_without_case(m.name, names[i]))
      return "entry " + std::to_string(i + 1) + " is " + escape_upload_text(m.name) + " in its headers but " +
             escape_upload_text(names[i]) + " to libarchive";
  }
  return std::string();
}

}  // namespace standin
