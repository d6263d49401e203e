// The configuration file format "VORKELT.CFG": one value per line, line k
// holding slot k - 1; a value is the text in front of the line's first ";"
// (a line without ";" gives an empty value); nothing is trimmed; lines end
// with CR LF (text_file.h reading rules).
#ifndef VORKELT_CONFIG_CONFIG_FILE_H
#define VORKELT_CONFIG_CONFIG_FILE_H

#include "config/config_record.h"
#include "platform/short_string.h"
#include "platform/text_file.h"

// The name both programs use, in the current directory.
extern const char config_file_name[];  // "VORKELT.CFG"

// The value of one line: the text in front of its first ";", cut to 33;
// empty when the line holds no ";".
void parse_config_line(const short_string<255>& line, config_value& value);

// The line written for a value: the value and ";", or an empty line for an
// empty value.
void format_config_line(const config_value& value, short_string<255>& line);

// Reads lines until the end of the text into slots 0, 1, ...; every line,
// an empty one included, takes the next slot; lines after the 21st are read
// and ignored. Does not empty the record first. Returns 0 or the DOS error
// of a failing read.
int read_config_lines(text_file& file, configuration_record& record);

// Writes slots 0 to 15 as 16 lines. Returns 0 or the DOS error of the first
// failing write.
int write_config_lines(text_file& file, const configuration_record& record);

#endif
