// The text-line reader on any bytes: a line ends at CR (a LF right after
// it belongs to the line end, any other LF is text), Ctrl-Z or the physical
// end ends the text, a line is cut at 255 and the rest of it skipped, and
// the reading always ends.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/dos_error.h"
#include "platform/text_file.h"

namespace {

const char target[] = "text_lines";

}  // namespace

int fuzz_text_lines(const uint8_t* data, size_t size) {
  const std::string& root = fuzz_drive('C');
  fuzz_write_file(root + "/INPUT.TXT", data, size);
  std::vector<std::string> want = model_text_lines(data, size);

  text_file file;
  FUZZ_CHECK(target, text_open_read(file, "C:\\INPUT.TXT") == dos_ok, "the input cannot be opened");
  size_t count = 0;
  for (;;) {
    bool at_end = false;
    FUZZ_CHECK(target, text_at_end(file, at_end) == dos_ok, "text_at_end failed");
    if (at_end) break;
    short_string<255> line;
    FUZZ_CHECK(target, text_read_line(file, line) == dos_ok, "text_read_line failed");
    FUZZ_CHECK(target, line.length >= 0 && line.length <= 255, "a line outside its bound");
    FUZZ_CHECK(target, count < want.size(), "more lines than the text holds");
    FUZZ_CHECK(target, std::string(line.text, static_cast<size_t>(line.length)) == want[count],
               "line " + std::to_string(count + 1) + " differs");
    ++count;
  }
  FUZZ_CHECK(target, count == want.size(), "the reading ended early");
  // Past the end every read gives an empty line and the end stays the end.
  short_string<255> line;
  FUZZ_CHECK(target, text_read_line(file, line) == dos_ok && line.length == 0, "a line after the end");
  bool at_end = false;
  FUZZ_CHECK(target, text_at_end(file, at_end) == dos_ok && at_end, "the end did not stay the end");
  FUZZ_CHECK(target, text_close(file) == dos_ok, "text_close failed");
  return 0;
}
