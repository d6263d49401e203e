#include "screener/batch_steps.h"

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/reason_file.h"
#include "platform/shown_text.h"
#include "screener/archive_move.h"
#include "screener/batch_holds.h"
#include "screener/batch_uploads.h"
#include "screener/log_entry.h"
#include "screener/operator_abort.h"
#include "screener/run_program.h"
#include "screener/scan_database_note.h"
#include "screener/work_cleaner.h"

namespace {

const char comspec_name[] = "COMSPEC";

const char proceeding_lead[] = "Proceeding to ";
const char testing_lead[] = "Testing archive";
const char testing_joint[] = "-";
const char testing_stars[] = "*******";
const char testing_writing[] = "Writing";
const char recommenting_lead[] = "Now Recommenting ";
const char log_entry_lead[] = "Writing logfile entry for ";
const char moving_lead[] = "Moving ";
const char moving_joint[] = " to Directory ";
const char interpreter_failed_text[] = "the test did not run: the command interpreter could not be started";

void check(int error, int source_line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, source_line);
}

// The line the lead and the archive's shown name make.
void write_archive_line(const char* lead, const batch_state& batch) {
  short_string<255> console_line;
  console_line.assign(lead);
  console_line.append(batch.shown_name);
  console_write_line(console_line);
}

}  // namespace

void proceed_to_archive(batch_state& batch, const list_name& entry) {
  batch.archive_name.assign(entry);
  show_name(batch.archive_name, batch.shown_name);
  held_reason.clear();
  write_archive_line(proceeding_lead, batch);
}

bool take_archive(batch_state& batch) { return take_upload(batch); }

void extract_archive(batch_state& batch) {
  build_extract_tail(batch.extension, batch.archive_name, batch.extract_tail);
  batch.test_result = 1;
  batch.virus_suspected = 0;
  batch.not_scanned = false;
  batch.extract_result = run_program(batch.archiver_path, batch.extract_tail);
}

void scan_extracted_members(batch_state& batch) {
  // A scanner that failed (no database, killed) says nothing about the
  // archive: it is held, but looked at again by the next run.
  batch.scan_failed = false;
  if (batch.extract_result == 0) {
    scan_invoked = true;
    note_scan_database();
    reason_file_clear();
    int scan_result = run_program(batch.scan_path, batch.scan_tail);
    // A scan that did not end normally has not looked at the members, so
    // it cannot clear the archive.
    batch.virus_suspected = scan_result != 0 ? 1 : 0;
    batch.scan_failed = scan_result != 0 && scan_result != scan_found_result;
    if (scan_result != 0) note_scan_hold(scan_result);
  } else if (batch.extract_result != nothing_matched_result) {
    // An extraction that broke off (a full work disk, an archiver that
    // crashed or could not be started) left members no scan has seen, so
    // it cannot clear the archive either. Only "no member matched" means
    // there was nothing to scan. It is held as not scanned, not as a
    // virus: the log keeps the verdict that no virus was seen.
    batch.not_scanned = true;
    note_result_hold(not_scanned_text, batch.extract_result);
  }
}

void test_archive(batch_state& batch) {
  make_report_name(batch.archive_name, batch.report_name);
  show_name(batch.report_name, batch.shown_report);
  short_string<255> console_line;
  console_line.assign(testing_lead);
  console_line.append(testing_joint);
  console_line.append(batch.shown_name);
  console_line.append(testing_stars);
  console_line.append(testing_writing);
  console_line.append(testing_joint);
  console_line.append(batch.shown_report);
  console_write_line(console_line);
  build_test_tail(batch.extension, batch.archive_name, batch.report_name, batch.test_tail);
  // The report is written, read and deleted in the private folder under
  // its DOS name, where no uploader can delete or swap it.
  short_string<255> why;
  check(pin_own_name(batch.report_name.c_str(), why), __LINE__);
  batch.has_recomment = build_recomment_tail(batch.extension, batch.archive_name, batch.recomment_tail);
  if (!batch.has_recomment) batch.recommented = 0;

  // Something else under the report's name would have the test write
  // through it: the archive is held untested and the name left alone.
  batch.report_taken = report_name_taken(batch.report_name, batch.shown_name);
  batch.transient = false;
  if (!batch.report_taken && !suppress_testing) {
    short_string<255> comspec;
    read_environment(comspec_name, comspec);
    batch.test_result = run_command_interpreter(comspec, batch.test_tail);
    // Without the interpreter there is no report: the archive is held
    // with a report that says why, and the run goes on.
    if (!last_program_started()) {
      write_placeholder_report(batch.report_name);
      if (held_reason.empty()) held_reason.assign(interpreter_failed_text);
      batch.transient = true;
    }
  } else if (!batch.report_taken) {
    write_placeholder_report(batch.report_name);
  }
}

void recomment_archive(batch_state& batch) {
  // Until here only readers reached the upload; a writer meanwhile makes
  // the scan and the test worthless, and the re-comment would replace
  // the file under the writer. The watch goes on through the re-comment
  // and the move's copy: the re-comment only offers its new end (or puts
  // a whole copy of the screener's own in the upload's place), so nothing
  // of ours opens the upload for writing before it is published.
  batch.changed = note_change(batch);
  if (suppress_recomment) batch.recommented = 0;
  batch.recommented_now = batch.changed ? 0 : batch.recommented;
  if (batch.has_recomment && !suppress_recomment && !batch.changed) {
    write_archive_line(recommenting_lead, batch);
    short_string<255> comspec;
    read_environment(comspec_name, comspec);
    // A re-comment that failed left the archive as it was: the log must
    // not say otherwise.
    if (run_command_interpreter(comspec, batch.recomment_tail) != 0) batch.recommented_now = 0;
    // A re-comment stopped halfway left the journal of the archive's old
    // end: that end goes back before anything is published, and an end
    // that cannot be put back holds the archive.
    if (pin_settle_end()) batch.recommented_now = 0;
    if (!batch.changed && note_change(batch)) batch.changed = true;
  }
}

void announce_log_entry(batch_state& batch) { write_archive_line(log_entry_lead, batch); }

void move_if_passed(batch_state& batch) {
  not_moved = 1;
  int test_result = batch.test_result;
  if (test_result != 0 && !suppress_testing) note_result_hold(test_failed_text, test_result);
  if (program_exit_code(test_result) != 0 || batch.virus_suspected != 0 || batch.not_scanned || suppress_moving ||
      batch.changed)
    return;
  const config_value& destination_dir = config.slots[slot::destination_dir];
  short_string<255> console_line;
  console_line.assign(moving_lead);
  console_line.append(batch.shown_name);
  console_line.append(moving_joint);
  console_line.append(destination_dir);
  console_write_line(console_line);
  // A test that did not end normally passed nothing, whatever its code.
  if (program_end_kind(test_result) != ended_normally) return;
  short_string<255> drive_letter;
  short_string<255> source_path;
  short_string<255> destination_path;
  drive_letter.assign(destination_dir.text, destination_dir.length > 0 ? 1 : 0);
  in_target_dir(batch.archive_name.c_str(), source_path);
  destination_path.assign(destination_dir);
  destination_path.append("\\");
  destination_path.append(batch.archive_name);
  if (move_archive(drive_letter, source_path, destination_path)) {
    not_moved = 0;
  } else if (held_reason.empty() && note_change(batch)) {
    // A writer came while the copy was made: the copy went, not the upload.
    batch.changed = true;
  }
}

void give_back_archive(batch_state& batch) {
  put_back_upload(batch);
  if (pin_end_not_written()) batch.recommented_now = 0;
}

void write_log_entry(batch_state& batch) {
  append_log_entry(batch.report_name, batch.shown_name, batch.virus_suspected,
                   batch.changed ? 0 : batch.recommented_now);
}

void clean_up_after_archive(batch_state& batch) {
  if (!batch.report_taken) check(delete_file(batch.report_name.c_str()), __LINE__);
  pin_disown_name(batch.report_name.c_str());
  remember_held_upload(batch);
  clean_work_directory();
}

void offer_abort(const batch_state& batch) { check_operator_abort(batch.spares_path, batch.work_path, start_dir); }
