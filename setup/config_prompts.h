// The questions put to the operator for every value that discovery did not
// supply. Each prompt clears the screen (but for keep_screen_once), asks, checks the typed line in its
// own way and repeats until its own condition holds; it leaves its value in
// the configuration record. A typed line longer than a slot (33 characters)
// is refused whole: stored cut, it could name another file or directory.
#ifndef VORKELT_SETUP_CONFIG_PROMPTS_H
#define VORKELT_SETUP_CONFIG_PROMPTS_H

#include "platform/short_string.h"

void ask_target_dir();
void ask_dir_names();
void ask_destination_dir();
void ask_pkzip_path();
void ask_scan_path();
void ask_pkunzip_path();
void ask_arj_path();
void ask_pak_path();
void ask_lha_path();
void ask_comment_path();
void ask_log_path();

// The checks, on the whole typed text. For the comment file and the log,
// NUL and CON pass before any check as the DOS devices (text_file.h), so
// neither is created as a file; a program's path is never a device.
// Directory check: true when the current directory can be changed to text
// (an empty text changes nothing; "X:" alone switches the drive); returns to
// start_dir either way, and a failure of that return is an I/O failure stop.
bool directory_check(const short_string<255>& text);
// Open check: true when text names an existing file that can be opened for
// reading and writing (not a directory, not read-only); the file is closed
// at once. The empty text stands for standard input and passes.
bool open_check(const short_string<255>& text);
// Create check: true when a log can be written at text. An existing file
// passes when it can be opened for appending and is left as it is, never
// emptied; a missing file is created empty. The empty text stands for
// standard output and passes.
bool create_check(const short_string<255>& text);

#endif
