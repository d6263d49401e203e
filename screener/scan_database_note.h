// Which virus database the run's SCAN used, recorded once per run: SCAN is
// asked with "/DATABASE" for one line naming the database, its version and
// its date (with a warning when it is older than the stand-in's
// VORKELT_MAX_DB_AGE_DAYS), and the line goes to the console and, as a log
// note between the entries, to the log. The entries themselves keep their
// layout.
#ifndef VORKELT_SCREENER_SCAN_DATABASE_NOTE_H
#define VORKELT_SCREENER_SCAN_DATABASE_NOTE_H

extern const char scan_database_answer_name[];   // "SCANDB.$$$", in the start directory
extern const char scan_database_silent_text[];   // " tells no database version (it does not answer /DATABASE)"
extern const char scan_database_unasked_text[];  // "not asked: the command interpreter could not be started"

// The first call in a run runs SCAN (scan_path) through the command
// interpreter as "/c " scan_path " /DATABASE>SCANDB.$$$" in the start
// directory, takes the answer's first line, deletes the answer and writes
// the line; a SCAN that writes nothing gives "SCAN database: " scan_path
// and scan_database_silent_text, an interpreter that cannot start
// "SCAN database: " and scan_database_unasked_text (its own console line
// has said why). The current directory is the same
// afterwards. Later calls, and a run with an empty scan_path, do nothing.
// Meant for just before the run's first scan, so that a run with nothing
// to screen adds nothing to the log.
void note_scan_database();

#endif
