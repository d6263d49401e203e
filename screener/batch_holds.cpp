/*
 * Builds the text of held_reason from a fixed lead and either a program's result or the words SCAN
 * left in the reason file. note_scan_hold sends scanner failures on to note_result_hold. Both
 * return at once when a reason is set, so callers must report causes in the order they arose.
 */
#include "screener/batch_holds.h"

#include <cstdio>

#include "platform/reason_file.h"
#include "screener/screener_state.h"

const char not_scanned_text[] = "not scanned: the extraction did not end cleanly";
const char test_failed_text[] = "the archive failed its test";

namespace {

const char virus_found_text[] = "SCAN found a virus";
const char scan_failed_text[] = "not cleared: the scanner failed";
const char exit_code_text[] = " (exit code ";
const char ended_by_ctrl_c_text[] = " (ended by Ctrl-C)";
const char ended_abnormally_text[] = " (ended abnormally)";

}  // namespace

void note_result_hold(const char* text, int result) {
  if (!held_reason.empty()) return;
  held_reason.assign(text);
  int kind = program_end_kind(result);
  if (kind == ended_normally) {
    char count_text[16];
    std::snprintf(count_text, sizeof count_text, "%d", program_exit_code(result));
    held_reason.append(exit_code_text);
    held_reason.append(count_text);
    held_reason.append(")");
  } else {
    held_reason.append(kind == ended_by_ctrl_c ? ended_by_ctrl_c_text : ended_abnormally_text);
  }
}

void note_scan_hold(int scan_result) {
  if (!held_reason.empty()) return;
  short_string<255> program_reason;
  reason_file_read(program_reason);
  if (scan_result == scan_found_result) {
    // SCAN's own words: the signature and the member.
    held_reason.assign(program_reason.empty() ? virus_found_text : program_reason.c_str());
    return;
  }
  // This must come before the appends below, since it writes only while held_reason is empty. Exit
  // code 2 with the words "bad file" gives "not cleared: the scanner failed (exit code 2): bad
  // file".
  note_result_hold(scan_failed_text, scan_result);
  if (!program_reason.empty()) {
    held_reason.append(": ");
    held_reason.append(program_reason);
  }
}
