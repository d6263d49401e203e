// The screener's whole-run state, in fixed storage defined once
// (screener_state.cpp) and living for the whole run.
#ifndef VORKELT_SCREENER_SCREENER_STATE_H
#define VORKELT_SCREENER_SCREENER_STATE_H

#include "config/config_record.h"
#include "platform/short_string.h"

constexpr int name_list_size = 256;
using list_name = short_string<12>;
struct name_list {
  list_name entries[name_list_size];
};

extern configuration_record config;

// Run options: off after the configuration is read; nothing turns them on.
extern bool suppress_testing;
extern bool suppress_recomment;
extern bool suppress_moving;

// Skip flags, one per archive type; skip_zip is never turned on.
extern bool skip_zip;
extern bool skip_lzh;
extern bool skip_arc;
extern bool skip_pak;
extern bool skip_arj;
extern bool skip_sdn;

// target_dir without its first two characters, and "\".
extern short_string<255> target_tail;

// The current directory at start: "C:\BBS", or "C:\" at a root.
extern short_string<255> start_dir;

// Indicators of the archive batch, read by the log entry.
extern bool scan_invoked;
extern int not_moved;
// Set by report_name_taken before an archive's test when the report's name
// holds something not the screener's own; the archive's log entry then
// never opens the report, and clears it.
extern bool report_left_alone;

// Set by the run's first note_scan_database: the database is noted once.
extern bool scan_database_noted;

// Why the current archive was held when the cause is not in its test
// report (its name taken in the destination, the upload changed while it
// was screened...); empty otherwise. The log entry writes it as "Held: "
// and the text, directly after the NOT MOVED line. Set by the batch and the
// move, cleared before each archive.
extern short_string<255> held_reason;

extern name_list search_list;
extern name_list archive_list;

#endif
