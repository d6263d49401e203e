// The log entry of one archive, and the placeholder test report.
#ifndef VORKELT_SCREENER_LOG_ENTRY_H
#define VORKELT_SCREENER_LOG_ENTRY_H

#include "platform/short_string.h"

extern const char report_missing_message[];  // "Fatal file handling error-halting!"
extern const char placeholder_report_line[];

// Appends one entry to the log at log_path (empty: standard output): the
// timestamp, the header, every non-empty line of the test report and the
// seven closing lines, which read scan_invoked and not_moved, and after the
// NOT MOVED line one "Held: " line when held_reason is set. A report that
// cannot be opened is an orderly stop before the log is touched; a log that
// cannot be opened for appending is created first; every other failure is
// an I/O failure stop. Leaves the report in place.
void append_log_entry(const short_string<255>& report_name, const short_string<255>& archive_name,
                      int virus_suspected, int recommented);

// Creates the test report with its one placeholder line. Failures are I/O
// failure stops.
void write_placeholder_report(const short_string<255>& report_name);

// "Tue  05-Mar 1991 09:07". REQUIRES: month in [1, 12], day_of_week in [0, 7).
void format_timestamp(int year, int month, int day, int day_of_week, int hour, int minute,
                      short_string<255>& line);

#endif
