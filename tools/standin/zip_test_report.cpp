/*
 * Cuts unzip -t output into lines and rebuilds them as report lines by one of two routes. If the
 * whole output fits a passing test, the comment's lines are swapped for the quoted comment and the
 * flag is set. Otherwise each line is judged alone and the flag stays false.
 */
#include "tools/standin/zip_test_report.h"

#include "tools/standin/report_lines.h"
#include "tools/standin/upload_text.h"

namespace standin {

namespace {

const char archive_lead[] = "Archive:  ";
const char testing_lead[] = "    testing: ";
const char passed_lead[] = "No errors detected in compressed data of ";

// unzip's own lines, by how they begin once leading blanks are cut.
const char* const unzip_leads[] = {
    "testing: ",
    "skipping: ",
    "No errors detected in ",
    "At least one error was detected in ",
    "Caution: ",
    "caution: ",
    "error: ",
    "error [",
    "warning: ",
    "warning [",
    "file #",
    "(attempting to process anyway)",
    "(may instead be ",
    "bad CRC ",
};

bool begins_with(const std::string& text, const std::string& lead) { return text.compare(0, lead.size(), lead) == 0; }

bool printable_ascii(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// "    testing: NAME" then blanks and OK (the name is padded to 22 columns
// with at least one blank after it).
bool names_member(const std::string& line, const formats::zip_member& m) {
  if (!begins_with(line, testing_lead)) return false;
  std::string rest = line.substr(sizeof testing_lead - 1);
  std::vector<std::string> names = m.all_names();
  for (const std::string& name : names)
    if (!printable_ascii(name)) return true;  // unzip converts such names: the line is counted, not compared
  for (const std::string& name : names) {
    if (!begins_with(rest, name)) continue;
    std::string after = rest.substr(name.size());
    // At least one blank must end the name: for a member A, the line of A.TXT leaves ".TXT   OK",
    // where ok is 0, so it does not match.
    size_t ok = after.find_first_not_of(' ');
    if (ok != 0 && ok != std::string::npos && after.substr(ok) == "OK") return true;
  }
  return false;
}

bool unzip_line(const std::string& line) {
  size_t text = line.find_first_not_of(' ');
  if (text == std::string::npos) return true;
  for (const char* lead : unzip_leads)
    if (begins_with(line.substr(text), lead)) return true;
  return false;
}

void add_escaped(std::vector<std::string>& out, const std::string& line) {
  for (const std::string& l : output_lines(line)) out.push_back(l);
}

}  // namespace

zip_test_report shape_zip_test_output(const std::string& captured, const std::string& bare_name,
                                      const formats::zip_directory& dir, const std::string& comment, bool passed) {
  std::vector<std::string> raw;
  size_t start = 0;
  // A final newline adds no empty line, but empty lines in between are kept because the positions
  // below count them.
  while (start < captured.size()) {
    size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    raw.push_back(captured.substr(start, end - start));
    start = end + 1;
  }
  zip_test_report report;
  const std::string first = archive_lead + bare_name;
  size_t members = dir.members.size();
  if (passed && raw.size() >= members + 2 && raw.front() == first && raw.back() == passed_lead + bare_name + ".") {
    // Counted from the end, since a comment may span many lines and imitate member lines. With 3
    // members and 7 lines, listing is 3: raw[3] to raw[5] are members, raw[6] is the summary, and
    // raw[1] and raw[2] give way to the quoted comment. The size check above keeps listing at 1 or
    // more.
    size_t listing = raw.size() - 1 - members;
    // Without a comment, nothing may stand between the archive line and the first member.
    bool shaped = comment.empty() ? listing == 1 : true;
    for (size_t i = 0; shaped && i < members; ++i) shaped = names_member(raw[listing + i], dir.members[i]);
    if (shaped) {
      report.listed_every_member = true;
      report.lines.push_back(first);
      for (const std::string& line : upload_text_lines(comment)) report.lines.push_back(line);
      for (size_t i = listing; i < raw.size(); ++i) add_escaped(report.lines, raw[i]);
      return report;
    }
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    // The archive line counts only in first place; a later copy matches none of unzip_leads and is
    // quoted.
    if ((i == 0 && raw[i] == first) || (i > 0 && unzip_line(raw[i]))) {
      add_escaped(report.lines, raw[i]);
    } else {
      for (const std::string& line : upload_text_lines(raw[i])) report.lines.push_back(line);
    }
  }
  return report;
}

}  // namespace standin
