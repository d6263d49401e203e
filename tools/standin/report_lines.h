// Report lines: what the stand-ins write to standard output (the test report
// when the screener redirects it) and to the screener's reason file.
#ifndef VORKELT_TOOLS_STANDIN_REPORT_LINES_H
#define VORKELT_TOOLS_STANDIN_REPORT_LINES_H

#include <string>
#include <vector>

namespace standin {

// A report line goes to standard output, which is the test report when the
// screener redirects it, and ends with CR LF (the log reader splits lines
// at CR, so a bare LF would glue a tool's whole output into one line).
// Every byte of text outside printable ASCII but a tab is written as \xNN
// (platform/shown_text.h): the archive's own name, as the screener gave it,
// stands in many lines; text already so shown is written as it is.
void report_line(const std::string& text);

// Appends one line to the screener's reason file (VORKELT_REASON_FILE),
// when it names one: why this program's result is what it is, for the log
// entry's "Held:" line. Every byte outside printable ASCII is escaped.
void report_reason(const std::string& text);

// Writes each non-empty line of a tool's captured output as a report line:
// lines split at LF, CR or CR LF; for a CR inside a line (progress that
// overwrites itself) the text after the last CR is kept; backspaces erase;
// every other byte outside printable ASCII except tab is written as \xNN
// (member names reach tools' output as stored); trailing blanks cut.
void report_output(const std::string& captured);

// A tool's output split at LF only, a CR before the LF dropped, every other
// byte kept: for readers of listings, which must see each line as printed.
std::vector<std::string> lf_lines(const std::string& output);

// Same split, returned instead of written (for tests and for roles that
// filter lines).
std::vector<std::string> output_lines(const std::string& captured);

}  // namespace standin

#endif
