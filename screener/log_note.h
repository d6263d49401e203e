// One line in the log outside any archive's entry: what a run did on its
// own (leftovers of a stopped run cleaned away) or why it stopped.
#ifndef VORKELT_SCREENER_LOG_NOTE_H
#define VORKELT_SCREENER_LOG_NOTE_H

#include "platform/short_string.h"

// Appends the time and text as one line to the log at log_path, only when
// the log file already exists and can be written: a note never creates the
// log, and a log that cannot take it is left alone (the console has said
// the same). An empty log_path means the screener's standard output, which
// has the console line already, so nothing is written there.
void append_log_note(const short_string<255>& text);

// An orderly stop: the message as one console line and, when the log
// exists, as a log note with the time (dos_error.h), so that a cron job that
// stops every time shows it where its runs are read; then the process ends
// with exit code 0.
[[noreturn]] void stop_run(const char* message);

#endif
