// Reading "VORKELT.CFG" into the configuration record at start.
#ifndef VORKELT_SCREENER_READ_CONFIGURATION_H
#define VORKELT_SCREENER_READ_CONFIGURATION_H

extern const char config_missing_prompt[];
// When console input ends at that prompt: one line, and this exit code.
extern const char no_configuration_message[];
constexpr int no_configuration_exit_code = 66;

// Turns the run options and skip flags off, empties all 21 slots, reads the
// configuration file from the current directory (asking the operator for
// its path, again and again, while it cannot be opened; an empty answer is
// standard input; at the end of console input the run ends with
// no_configuration_message and no_configuration_exit_code), prepares the comment files and sets the skip flags from
// the empty program paths. A read or close failure is an I/O failure stop;
// a missing comment file is the comment preparation's stop.
void read_configuration();

// target_tail = target_dir without its first two characters, and "\".
void make_target_tail();

#endif
