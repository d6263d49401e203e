/*
 * Copies an archive's test report into the log, between a header and closing lines that state how
 * the screening went. For one archive, report_name_taken runs before the test and append_log_entry
 * after it, with write_placeholder_report supplying a report where no test made one. The calls
 * share held_reason, which carries the cause of a hold to the console and the log, and
 * report_left_alone, which tells append_log_entry to leave the report unopened. An error handed to
 * check stops the run, so the code after a checked call can count on its success.
 */
#include "screener/log_entry.h"

#include <cstdio>

#include "platform/byte_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/shown_text.h"
#include "platform/text_file.h"
#include "screener/log_note.h"
#include "screener/screener_state.h"

// A const at namespace scope is local to its file by default; the extern declarations in
// log_entry.h are what make these names reachable from others, so that include must stay above
// them.
const char report_missing_message[] = "Fatal file handling error-halting!";
const char placeholder_report_line[] = " No Test Results! Non-viral testing suppressed...";
// The leading comma, here and in report_replaced_text, joins the text to the path that
// append_report_path has just added.
const char report_name_taken_text[] = ", the name of its test report, is held by something not the screener's own";
const char report_replaced_text[] =
    ", its test report, was replaced by something not the screener's own: its lines are left out";
const char log_taken_lead[] = "Warning!!-The log file ";
const char log_taken_text[] = " is a link, a FIFO or a device, not a plain file-halting!";

namespace {

const char results_header[] = "Archiver Testing Results for ";
const char underscore_rule[] = "_______________________________________________________________________";
const char asterisk_rule[] = "***********************************************************************";
const char scan_invoked_line[] = "SCAN--WAS--invoked:";
const char scan_not_invoked_line[] = "SCAN--WAS NOT--invoked:";
const char virus_warning_line[] = "WARNING!!-Scan exit code indicates possible viral presence or activity!";
const char no_virus_line[] = "SCAN check shows no viri in archive/No viri vectors/executables in archive.";
const char recommented_text[] = " recommented from/with ";
const char not_recommented_text[] = " NOT recommented-incompatible archive or recommenting suppressed";
const char moved_lead[] = "File ";
const char moved_text[] = " moved to DIR ";
const char not_moved_lead[] = "Warning!-file ";
const char not_moved_text[] = " NOT MOVED -testing suppressed / archive error!";
const char held_lead[] = "Held: ";
const char not_tested_joint[] = " not tested: ";
const char report_joint[] = ": ";

// Callers hand in their own __LINE__; taken inside this helper it would be the same number for
// every failure.
void check(int error, int source_line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, source_line);
}

void write_log_line(text_file& log, const short_string<255>& text, int source_line) {
  check(text_write_line(log, text), source_line);
}

void write_log_text(text_file& log, const char* text, int source_line) {
  short_string<255> line;
  line.assign(text);
  write_log_line(log, line, source_line);
}

// A link under the log's name would have the entries written wherever it
// points; a FIFO would hold the run until someone reads it.
[[noreturn]] void stop_log_taken(const char* log_path) {
  short_string<255> line;
  line.assign(log_taken_lead);
  line.append(log_path);
  line.append(log_taken_text);
  stop_run(line.c_str());
}

// Tries the append first and creates the log only when that fails for some reason other than a
// taken name. The new file is closed and opened again, so either way the caller gets a log opened
// for appending. With C:\NODIR\TEST.LOG the create fails as well, and check stops the run with
// error 3.
void open_log(text_file& log) {
  const char* log_path = config.slots[slot::log_path].c_str();
  int error = text_open_append(log, log_path);
  if (error == dos_ok) return;
  if (error == dos_file_exists) stop_log_taken(log_path);
  check(text_create_own(log, log_path), __LINE__);
  check(text_close(log), __LINE__);
  log = text_file{};
  error = text_open_append(log, log_path);
  // The name can change hands between the close and this second open, so the taken case is tested
  // again.
  if (error == dos_file_exists) stop_log_taken(log_path);
  check(error, __LINE__);
}

// The report as its path in the target directory, for the lines naming it:
// its name is made from the upload's, so it is shown as that one is.
void append_report_path(const short_string<255>& report_name) {
  // Adds to held_reason without clearing it, so the caller must first assign the archive's name
  // and the joint. FOO.@@@ with the target directory C:\UPLOAD adds C:\UPLOAD\FOO.@@@.
  short_string<255> shown_report;
  show_name(report_name, shown_report);
  held_reason.append(config.slots[slot::target_dir]);
  held_reason.append("\\");
  held_reason.append(shown_report);
}

}  // namespace

void format_timestamp(int year, int month, int day, int day_of_week, int hour, int minute, short_string<255>& text) {
  char stamp[64];
  format_dos_timestamp(year, month, day, day_of_week, hour, minute, stamp, static_cast<int>(sizeof stamp));
  text.assign(stamp);
}

void append_log_entry(const short_string<255>& report_name, const short_string<255>& archive_name, int virus_suspected,
                      int recommented) {
  text_file report;
  // A report name found taken before the test is never opened, whatever
  // holds it now.
  int opened = report_left_alone ? dos_file_exists : text_open_read_own(report, report_name.c_str());
  // The flag serves one entry only: left set, it would make the next archive's report count as
  // taken too.
  report_left_alone = false;
  bool report_ours = opened != dos_file_exists;
  if (report_ours && opened != dos_ok) {
    stop_run(report_missing_message);
  }
  // A reason already recorded is kept, so an entry that follows report_name_taken does not print a
  // second console line.
  if (!report_ours && held_reason.empty()) {
    held_reason.assign(archive_name);
    held_reason.append(report_joint);
    append_report_path(report_name);
    held_reason.append(report_replaced_text);
    console_write_line(held_reason);
  }
  text_file log;
  open_log(log);
  short_string<255> line;

  // The starting month and day_of_week already lie within the ranges format_timestamp requires.
  int hour = 0, minute = 0, year = 0, month = 1, day = 1, day_of_week = 0;
  get_time_of_day(hour, minute);
  get_date(year, month, day, day_of_week);
  format_timestamp(year, month, day, day_of_week, hour, minute, line);
  write_log_line(log, line, __LINE__);

  line.assign(results_header);
  line.append(archive_name);
  write_log_line(log, line, __LINE__);

  // The end is tested before each read, so an empty report copies nothing. Only lines of length
  // zero are dropped; a line of two spaces is copied.
  while (report_ours) {
    bool at_end = false;
    check(text_at_end(report, at_end), __LINE__);
    if (at_end) break;
    check(text_read_line(report, line), __LINE__);
    if (!line.empty()) write_log_line(log, line, __LINE__);
  }

  write_log_text(log, underscore_rule, __LINE__);
  write_log_text(log, scan_invoked ? scan_invoked_line : scan_not_invoked_line, __LINE__);
  // Chosen independently of scan_invoked. Any nonzero value counts, so 7 gives the warning just as
  // 1 does.
  write_log_text(log, virus_suspected != 0 ? virus_warning_line : no_virus_line, __LINE__);

  line.assign(archive_name);
  if (recommented != 0) {
    line.append(recommented_text);
    line.append(config.slots[slot::comment_path]);
  } else {
    line.append(not_recommented_text);
  }
  write_log_line(log, line, __LINE__);

  if (not_moved == 0) {
    line.assign(moved_lead);
    line.append(archive_name);
    line.append(moved_text);
    line.append(config.slots[slot::destination_dir]);
  } else {
    line.assign(not_moved_lead);
    line.append(archive_name);
    line.append(not_moved_text);
  }
  write_log_line(log, line, __LINE__);
  // The reason is logged only with a hold: when not_moved is 0 the line is left out even if
  // held_reason is set.
  if (not_moved != 0 && !held_reason.empty()) {
    line.assign(held_lead);
    line.append(held_reason);
    write_log_line(log, line, __LINE__);
  }

  write_log_text(log, asterisk_rule, __LINE__);
  write_log_text(log, asterisk_rule, __LINE__);

  if (report_ours) check(text_close(report), __LINE__);
  check(text_close(log), __LINE__);
}

// Each call sets report_left_alone afresh, to true or false, for the append_log_entry call of the
// same archive to use up. A taken name replaces any earlier held_reason; otherwise held_reason is
// not touched.
bool report_name_taken(const short_string<255>& report_name, const short_string<255>& archive_name) {
  report_left_alone = check_own_name(report_name.c_str()) == dos_file_exists;
  if (!report_left_alone) return false;
  held_reason.assign(archive_name);
  held_reason.append(not_tested_joint);
  append_report_path(report_name);
  held_reason.append(report_name_taken_text);
  console_write_line(held_reason);
  return true;
}

void write_placeholder_report(const short_string<255>& report_name) {
  text_file report;
  // A link, a FIFO or a file with a second name here makes the create fail with error 80, and
  // check stops the run before the placeholder line is written.
  check(text_create_own(report, report_name.c_str()), __LINE__);
  short_string<255> line;
  line.assign(placeholder_report_line);
  check(text_write_line(report, line), __LINE__);
  check(text_close(report), __LINE__);
}
