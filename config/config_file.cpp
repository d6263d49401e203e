/*
 * Converts a configuration between its record and its text, one line to a slot in slot order, each
 * value ended by ";". The caller supplies the text_file, and the first error is returned at once,
 * so the record or file may then be partly filled.
 */
#include "config/config_file.h"

#include "platform/dos_error.h"

const char config_file_name[] = "VORKELT.CFG";

void parse_config_line(const short_string<255>& line, config_value& value) {
  int semicolon = line.find(';');
  if (semicolon < 0) {
    // A line without ";" holds no value, whatever text it carries.
    value.clear();
    return;
  }
  // Blanks are kept, so " /NOMEM;" keeps the leading one that the SCAN tail needs.
  value.assign(line.text, semicolon);
}

void format_config_line(const config_value& value, short_string<255>& line) {
  line.clear();
  if (value.empty()) return;
  line.append(value);
  line.append_char(';');
}

int read_config_lines(text_file& file, configuration_record& record) {
  short_string<255> line;
  int slot_counter = 0;
  for (;;) {
    bool at_end = false;
    // The end is tested before each read, so an empty file succeeds and leaves the record
    // untouched.
    int error = text_at_end(file, at_end);
    if (error != dos_ok) return error;
    if (at_end) return dos_ok;
    error = text_read_line(file, line);
    if (error != dos_ok) return error;
    // Lines past the record's last slot are read through and dropped.
    if (slot_counter < config_slot_count) parse_config_line(line, record.slots[slot_counter]);
    // The counter stops one past the slot count, so it cannot overflow on a long file.
    if (slot_counter <= config_slot_count) ++slot_counter;
  }
}

int write_config_lines(text_file& file, const configuration_record& record) {
  short_string<255> line;
  for (int slot_number = 0; slot_number < config_written_lines; ++slot_number) {
    format_config_line(record.slots[slot_number], line);
    int error = text_write_line(file, line);
    if (error != dos_ok) return error;
  }
  return dos_ok;
}
