// The log entry of one archive, and the placeholder test report.
#ifndef VORKELT_SCREENER_LOG_ENTRY_H
#define VORKELT_SCREENER_LOG_ENTRY_H

#include "platform/short_string.h"

extern const char report_missing_message[];  // "Fatal file handling error-halting!"
extern const char placeholder_report_line[];
extern const char report_name_taken_text[];
extern const char report_replaced_text[];
extern const char log_taken_lead[];
extern const char log_taken_text[];

// Appends one entry to the log at log_path (empty: standard output): the
// timestamp, the header, every non-empty line of the test report and the
// seven closing lines, which read scan_invoked and not_moved, and after the
// NOT MOVED line one "Held: " line when held_reason is set. A report that
// cannot be opened is an orderly stop before the log is touched; a log that
// cannot be opened for appending is created first; every other failure is
// an I/O failure stop. Leaves the report in place. archive_name is the
// archive as the lines show it (show_name, platform/shown_text.h); the report
// is named in them shown the same way.
// Only the screener's own report is read (text_open_read_own): when its
// name holds anything else, a link or a FIFO put there after the test, the
// entry has no report lines, and held_reason (when still empty) and a
// console line say so. A log name holding a link, a FIFO or a device is an
// orderly stop with a line naming the log; nothing is written through it.
void append_log_entry(const short_string<255>& report_name, const short_string<255>& archive_name, int virus_suspected,
                      int recommented);

// Before an archive's test: true when report_name (in the target directory)
// holds something that is not the screener's own, a link, a FIFO, a
// directory, another's file, a file with more links. held_reason then names
// the archive and the report, and a console line says the same: the
// archive is held without its test, and the name is left as it is.
bool report_name_taken(const short_string<255>& report_name, const short_string<255>& archive_name);

// Creates the test report with its one placeholder line, replacing nothing
// that is not the screener's own (text_create_own). Failures are I/O
// failure stops.
void write_placeholder_report(const short_string<255>& report_name);

// "Tue  05-Mar 1991 09:07". REQUIRES: month in [1, 12], day_of_week in [0, 7).
void format_timestamp(int year, int month, int day, int day_of_week, int hour, int minute, short_string<255>& line);

#endif
