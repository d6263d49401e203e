// The screener's main sequence.
#ifndef VORKELT_SCREENER_SCREENER_RUN_H
#define VORKELT_SCREENER_SCREENER_RUN_H

extern const char screener_title[];
extern const char arj_response_name[];  // "ARJRSP.&&&": "!" start_dir "\ARJCMT.$$$"
extern const char pak_response_name[];  // "PAKRSP.&&&": "@" start_dir "\MAINCMNT.$$$"
// The run's state files in the start directory.
extern const char lock_name[];         // "VORKELT.LCK": the run lock
extern const char pin_state_name[];    // "VORKELT.PIN": the private folders and the uploads in them
extern const char held_record_name[];  // "VORKELT.HLD": the held uploads
extern const char reason_file_name[];  // "VORKELT.WHY": the programs' one-line answers

// Creates both response files in the current directory, writes their lines
// from start_dir and closes them; any failure is an I/O failure stop.
void write_response_files();

// Exit codes of a run that does not start: another run holds the run lock
// (the lock file is in use), or the lock file cannot be opened at all.
constexpr int run_locked_exit_code = 75;
constexpr int run_lock_failed_exit_code = 73;

// Runs the whole screening and ends the process with exit code 0; the stops
// end it earlier. Never returns.
[[noreturn]] void run_screener();

#endif
