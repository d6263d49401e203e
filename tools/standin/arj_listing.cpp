/*
 * Turns arj's printed output into numbers and names and sets them against the header walk. The
 * entries read_arj_listing collects are what arj_listing_fault compares, while
 * read_arj_tested_count works on the separate output of arj's test; both readers take their
 * numbers through read_size_field.
 */
#include "tools/standin/arj_listing.h"
#include "tools/standin/ascii_text.h"

#include "tools/standin/report_lines.h"
#include "tools/standin/upload_text.h"

namespace standin {

namespace {

constexpr size_t original_column = 12;
constexpr size_t size_width = 11;

// Blanks, then at least one digit, up to the end of the field.
bool read_size_field(const std::string& field, uint64_t& value) {
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) return false;
  value = 0;
  for (; i < field.size(); ++i) {
    // The bound is checked before multiplying, so value * 10 + 9 cannot wrap. A blank after the
    // digits is refused too: "  12 " fails where "   12" gives 12.
    if (field[i] < '0' || field[i] > '9' || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(field[i] - '0');
  }
  return true;
}

std::string entries_text(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

}  // namespace

bool read_arj_listing(const std::string& output, std::vector<arj_listed_entry>& entries, std::string& reason) {
  entries.clear();
  std::vector<std::string> lines = lf_lines(output);
  size_t i = 0;
  const std::string rule = "------------ ----------";
  while (i < lines.size() && lines[i].compare(0, rule.size(), rule) != 0) ++i;
  if (i == lines.size()) {
    reason = "arj's listing has no column rule";
    return false;
  }
  for (++i; i < lines.size() && !lines[i].empty(); ++i) {
    arj_listed_entry e;
    e.line = lines[i];
    // The length test comes first because substr throws when it starts past the end. The sizes
    // fill columns 12 to 22 and 23 to 33, so a line needs at least 34 characters.
    if (e.line.size() < original_column + 2 * size_width ||
        !read_size_field(e.line.substr(original_column, size_width), e.original) ||
        !read_size_field(e.line.substr(original_column + size_width, size_width), e.compressed)) {
      reason = "arj's listing has a line of an unexpected shape: " + shortened_upload_text(e.line);
      return false;
    }
    entries.push_back(e);
  }
  return true;
}

std::string arj_listing_fault(const formats::arj_walk& walk, const std::vector<arj_listed_entry>& entries) {
  // Equal counts are settled first, so the loop can index both lists with the same i.
  if (entries.size() != walk.entries.size())
    return "arj lists " + entries_text(entries.size()) + " where its headers hold " +
           std::to_string(walk.entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const formats::arj_entry& e = walk.entries[i];
    std::string number = "entry " + std::to_string(i + 1);
    // The leading blank makes the name match from its start: a line ending in "BA.TXT" does not
    // pass for "A.TXT".
    if (!ends_with(entries[i].line, " " + e.name))
      return number + " has another name in arj's listing than in its headers: " + shortened_upload_text(e.name);
    if (entries[i].original != e.original || entries[i].compressed != e.compressed)
      return number + " has other sizes in arj's listing than in its headers: " + shortened_upload_text(e.name);
  }
  return std::string();
}

bool read_arj_tested_count(const std::string& output, uint64_t& count) {
  bool found = false;
  for (const std::string& line : lf_lines(output)) {
    if (!ends_with(line, " file(s)")) continue;
    uint64_t value = 0;
    // Cuts the 8 characters of " file(s)", so "     3 file(s)" leaves "     3" and gives 3. Lines
    // with other text before the number are passed over, and a later match replaces an earlier
    // one.
    if (read_size_field(line.substr(0, line.size() - 8), value)) {
      count = value;
      found = true;
    }
  }
  return found;
}

}  // namespace standin
