// The configuration reader on any file: every line takes the next slot
// (the text in front of its first ";", cut to 33, or empty), lines after
// the 21st are read and dropped, slots past the last line stay as they were.
#include <string>
#include <vector>

#include "config/config_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/dos_error.h"

namespace {

const char target[] = "config_reader";
const char untouched[] = "untouched";

std::vector<std::string> expected_values(const uint8_t* data, size_t size) {
  std::vector<std::string> values;
  for (const std::string& line : model_text_lines(data, size)) {
    size_t semicolon = line.find(';');
    values.push_back(semicolon == std::string::npos ? std::string() : line.substr(0, std::min<size_t>(semicolon, 33)));
  }
  return values;
}

}  // namespace

int fuzz_config_reader(const uint8_t* data, size_t size) {
  const std::string& root = fuzz_drive('D');
  fuzz_write_file(root + "/VORKELT.CFG", data, size);
  std::vector<std::string> want = expected_values(data, size);

  configuration_record record;
  for (config_value& value : record.slots) value.assign(untouched);
  text_file file;
  FUZZ_CHECK(target, text_open_read(file, config_file_name) == dos_ok, "the file cannot be opened");
  FUZZ_CHECK(target, read_config_lines(file, record) == dos_ok, "read_config_lines failed");
  text_close(file);

  for (int k = 0; k < config_slot_count; ++k) {
    const config_value& value = record.slots[k];
    FUZZ_CHECK(target, value.length >= 0 && value.length <= config_value_bound, "a value outside its bound");
    std::string got(value.text, static_cast<size_t>(value.length));
    std::string expected = static_cast<size_t>(k) < want.size() ? want[static_cast<size_t>(k)] : untouched;
    FUZZ_CHECK(target, got == expected, "slot " + std::to_string(k) + " holds \"" + got + "\"");
  }

  // What the setup program writes reads back as the same record.
  FUZZ_CHECK(target, text_create(file, "ROUND.CFG") == dos_ok, "ROUND.CFG cannot be created");
  FUZZ_CHECK(target, write_config_lines(file, record) == dos_ok, "write_config_lines failed");
  text_close(file);
  configuration_record again;
  FUZZ_CHECK(target, text_open_read(file, "ROUND.CFG") == dos_ok, "ROUND.CFG cannot be opened");
  FUZZ_CHECK(target, read_config_lines(file, again) == dos_ok, "reading ROUND.CFG failed");
  text_close(file);
  for (int k = 0; k < config_written_lines; ++k) {
    const config_value& a = record.slots[k];
    const config_value& b = again.slots[k];
    // A value read holds no CR, Ctrl-Z or ";", so every one survives a line.
    FUZZ_CHECK(target, same_text(a, b), "slot " + std::to_string(k) + " does not read back as written");
  }
  return 0;
}
