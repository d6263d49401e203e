// The setup run: discovery, the prompts, the working defaults and the
// configuration file, in one pass from empty slots. An existing
// configuration file is neither read nor offered; it is replaced.
#ifndef VORKELT_SETUP_SETUP_RUN_H
#define VORKELT_SETUP_SETUP_RUN_H

// The whole run; ends the process with exit code 0.
[[noreturn]] void run_setup();

// start_dir from the current directory of the current drive.
void query_start_dir();
// Empties slots 0 to 20.
void clear_config_slots();
// Announces and stores the three fixed command fragments, then pauses 3
// seconds.
void insert_working_defaults();
// Replaces "VORKELT.CFG" in the current directory with slots 0 to 15 as 16
// lines; any failure is an I/O failure stop.
void write_config_file();

#endif
