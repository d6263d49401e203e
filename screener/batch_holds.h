// Why an archive is held, from the results of the programs that ran for
// it, kept in held_reason for its log entry. The first cause found is the
// true one: a reason already set stays.
#ifndef VORKELT_SCREENER_BATCH_HOLDS_H
#define VORKELT_SCREENER_BATCH_HOLDS_H

#include "platform/process.h"

// SCAN's exit code for "found": any other failure is the scanner's own.
constexpr int scan_found_result = make_program_result(ended_normally, 1);

// The extraction's result when it ended normally but no member matched the
// masks (the archivers' "no files found"): nothing to scan.
constexpr int nothing_matched_result = make_program_result(ended_normally, 11);

extern const char not_scanned_text[];
extern const char test_failed_text[];

// "<text> (exit code N)", or how the program ended otherwise.
void note_result_hold(const char* text, int result);

// SCAN's result: "found" holds the archive for a virus with SCAN's own
// words (reason_file.h), anything else is the scanner's failure.
void note_scan_hold(int scan_result);

#endif
