#include "tools/standin/report_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host_path.h"
#include "platform/shown_text.h"

namespace standin {

namespace {

// A tab of a tool's listing stays one: it moves no line and opens no
// sequence. Every other byte as the layer shows it.
void append_report_byte(unsigned char c, std::string& line) {
  if (c == '\t') {
    line.push_back('\t');
    return;
  }
  char one[most_shown_byte_length];
  line.append(one, static_cast<size_t>(shown_byte(c, one)));
}

}  // namespace

void report_line(const std::string& raw) {
  // Whatever a line was made of (the archive's name as the screener gave
  // it, a member's, a tool's words), none of it reaches the report or the
  // console as a control code. Text already shown stays as it is.
  std::string text;
  text.reserve(raw.size());
  for (unsigned char c : raw) append_report_byte(c, text);
  // A test report is a DOS text file, its lines ended by CR LF; on the
  // console (a terminal or a pipe) a line ends as the screener's own do,
  // with LF, which a terminal shows as CR LF itself.
  struct stat st;
  bool to_file = fstat(1, &st) == 0 && S_ISREG(st.st_mode);
  write_host_text(1, text + (to_file ? "\r\n" : "\n"));
}

void report_reason(const std::string& text) {
  const char* path = std::getenv("VORKELT_REASON_FILE");
  if (path == nullptr || *path == '\0') return;
  int fd = open_host_file(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = shown_bytes(text) + "\n";
  write_host_text(fd, line);
  close(fd);
}

std::vector<std::string> output_lines(const std::string& captured) {
  std::vector<std::string> lines;
  std::string line;
  bool overwrite_pending = false;
  auto finish = [&]() {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
    overwrite_pending = false;
  };
  for (size_t i = 0; i < captured.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(captured[i]);
    if (c == '\n') {
      finish();
    } else if (c == '\r') {
      if (i + 1 < captured.size() && captured[i + 1] == '\n') {
        finish();
        ++i;
      } else {
        overwrite_pending = true;
      }
    } else if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else {
      if (overwrite_pending) {
        line.clear();
        overwrite_pending = false;
      }
      // Tools print member names as stored: no byte of one may reach the
      // log or the terminal as a control code.
      append_report_byte(c, line);
    }
  }
  finish();
  return lines;
}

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

void report_output(const std::string& captured) {
  for (const std::string& line : output_lines(captured)) report_line(line);
}

}  // namespace standin
