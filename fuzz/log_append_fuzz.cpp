// The log append on any existing log: opening for appending cuts the file
// at the first Ctrl-Z within its last 128 bytes (nowhere else), and each
// line written lands after that cut with CR LF.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/dos_error.h"
#include "platform/text_file.h"

namespace {

const char target[] = "log_append";

std::string cut_at_end_mark(const std::string& bytes) {
  size_t start = bytes.size() > 128 ? bytes.size() - 128 : 0;
  size_t mark = bytes.find('\x1A', start);
  return mark == std::string::npos ? bytes : bytes.substr(0, mark);
}

void append_line(const char* name, const std::string& line) {
  text_file log;
  FUZZ_CHECK(target, text_open_append(log, name) == dos_ok, "the log cannot be opened for appending");
  FUZZ_CHECK(target, text_write_line(log, line.data(), static_cast<int>(line.size())) == dos_ok, "the write failed");
  FUZZ_CHECK(target, text_close(log) == dos_ok, "the close failed");
}

}  // namespace

int fuzz_log_append(const uint8_t* data, size_t size) {
  const std::string& root = fuzz_drive('E');
  std::string host = root + "/VORKELT.LOG";
  std::string original(reinterpret_cast<const char*>(data), size);
  fuzz_write_file(host, data, size);

  const std::string first = "Tue  05-Mar 1991 09:07";
  append_line("E:\\VORKELT.LOG", first);
  std::string want = cut_at_end_mark(original) + first + "\r\n";
  FUZZ_CHECK(target, fuzz_read_file(host) == want, "the first append did not land after the cut");

  // A second entry cuts again by the same rule: an end mark that now lies
  // within the last 128 bytes counts, one further back does not.
  const std::string second(200, 'x');
  append_line("E:\\VORKELT.LOG", second);
  want = cut_at_end_mark(want) + second + "\r\n";
  FUZZ_CHECK(target, fuzz_read_file(host) == want, "the second append did not land after the cut");
  return 0;
}
