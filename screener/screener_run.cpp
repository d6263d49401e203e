#include "screener/screener_run.h"

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/held_uploads.h"
#include "platform/reason_file.h"
#include "platform/run_state.h"
#include "platform/shown_text.h"
#include "platform/text_file.h"
#include "platform/upload_pin.h"
#include "screener/archive_batch.h"
#include "screener/log_note.h"
#include "screener/prepare_comment_files.h"
#include "screener/read_configuration.h"
#include "screener/screener_state.h"
#include "screener/start_guard.h"
#include "screener/unseen_uploads.h"

const char screener_title[] = "                 vorkelt archive screener 1.0";
const char arj_response_name[] = "ARJRSP.&&&";
const char pak_response_name[] = "PAKRSP.&&&";
const char pin_state_name[] = "VORKELT.PIN";
const char lock_name[] = "VORKELT.LCK";
const char held_record_name[] = "VORKELT.HLD";
const char reason_file_name[] = "VORKELT.WHY";
const char lock_busy_lead[] = "Another screener run holds ";
const char lock_busy_text[] = ": this run touches nothing.";
const char lock_failed_lead[] = "The run lock ";
const char lock_failed_text[] = " cannot be taken: ";
const char recovered_lead[] = "Upload left aside by a stopped run put back: ";
const char recovered_as[] = " (its name was taken meanwhile) as ";
const char recovery_failed_lead[] = "Left aside by a stopped run: ";
const char leftovers_lead[] = "Leftovers of a stopped run cleaned away: ";

namespace {

// The line number is handed in as __LINE__ by the caller, so the stop is given the place of the
// failed step and not of this helper.
void check(int error, int line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, line);
}

// With '!' and a start_dir of C:\BBS the line becomes !C:\BBS\ARJCMT.$$$.
void make_response_line(char lead, const char* comment_name, short_string<255>& response_line) {
  // start_dir goes in unchanged: at a root its "\" and ours make two.
  response_line.clear();
  response_line.append_char(lead);
  response_line.append(start_dir);
  response_line.append("\\");
  response_line.append(comment_name);
}

// The start directory's file of that name, as the operator reads it.
void in_start_dir(const char* name, short_string<255>& path) {
  path.assign(start_dir);
  if (path.length > 0 && path[path.length - 1] != '\\') path.append("\\");
  path.append(name);
}

// What the recovery could not do, for the log once it is known.
constexpr int most_recovery_lines = 8;
short_string<255> recovery_trouble[most_recovery_lines];
int recovery_trouble_count = 0;

void note_recovery_trouble() {
  for (int i = 0; i < recovery_trouble_count; ++i) append_log_note(recovery_trouble[i]);
}

// A run that stopped while an upload was pinned left it in a private
// folder; it goes back before anything else happens.
void put_back_pinned_uploads() {
  short_string<255> pin_line;
  in_start_dir(pin_state_name, pin_line);
  check(pin_setup(pin_line.c_str()), __LINE__);
  in_start_dir(held_record_name, pin_line);
  check(held_setup(pin_line.c_str()), __LINE__);
  in_start_dir(reason_file_name, pin_line);
  check(reason_file_setup(pin_line.c_str()), __LINE__);
  short_string<12> recovered_name;
  short_string<12> recovered_put_as;
  short_string<255> recovery_error;
  for (;;) {
    int result = pin_recover_one(recovered_name, recovered_put_as, recovery_error);
    if (result == 0) return;
    if (result != 1) {
      // Said now, and in the log once the configuration names it.
      pin_line.assign(result == 2 ? leftovers_lead : recovery_failed_lead);
      pin_line.append(recovery_error);
      console_write_line(pin_line);
      if (recovery_trouble_count < most_recovery_lines) recovery_trouble[recovery_trouble_count++].assign(pin_line);
      continue;
    }
    // An uploader chose the name: the line shows it, the file keeps it.
    short_string<255> shown;
    show_name(recovered_name, shown);
    pin_line.assign(recovered_lead);
    pin_line.append(shown);
    if (!same_text(recovered_name, recovered_put_as)) {
      show_name(recovered_put_as, shown);
      pin_line.append(recovered_as);
      pin_line.append(shown);
    }
    console_write_line(pin_line);
  }
}

// One run at a time: cron may start the next run while one still works.
// Taken before anything else is opened or made; a second run says so on
// standard error, where a cron job's mail shows it, and ends at once.
void take_run_lock() {
  short_string<255> lock_path;
  in_start_dir(lock_name, lock_path);
  run_lock_outcome outcome = run_lock_take(lock_path.c_str());
  if (outcome == run_lock_taken) return;
  short_string<255> pin_line;
  pin_line.assign(outcome == run_lock_busy ? lock_busy_lead : lock_failed_lead);
  pin_line.append(lock_path);
  pin_line.append(outcome == run_lock_busy ? lock_busy_text : lock_failed_text);
  if (outcome != run_lock_busy) pin_line.append(run_lock_error());
  write_error_line(pin_line.c_str());
  end_process(outcome == run_lock_busy ? run_locked_exit_code : run_lock_failed_exit_code);
}

void run_batch_unless(bool skipped, const char* mask) {
  if (skipped) return;
  short_string<255> batch_mask;
  batch_mask.assign(mask);
  run_archive_batch(batch_mask);
}

}  // namespace

void write_response_files() {
  text_file arj_response;
  text_file pak_response;
  short_string<255> response_line;
  // The names are relative, so the current directory decides where the files go, while the lines
  // inside carry start_dir. Both files are created before either line is written.
  check(text_create(arj_response, arj_response_name), __LINE__);
  check(text_create(pak_response, pak_response_name), __LINE__);
  make_response_line('!', arj_comment_name, response_line);
  check(text_write_line(arj_response, response_line), __LINE__);
  make_response_line('@', main_comment_name, response_line);
  check(text_write_line(pak_response, response_line), __LINE__);
  check(text_close(arj_response), __LINE__);
  check(text_close(pak_response), __LINE__);
}

void run_screener() {
  get_current_dir(current_drive(), start_dir);
  // Even the run lock is a file in the start directory, made and locked
  // only once the directory is known to be ours.
  refuse_an_exposed_start();
  take_run_lock();
  console_start();
  console_write_line(screener_title);
  console_write_line("");

  get_current_dir(current_drive(), start_dir);
  put_back_pinned_uploads();

  read_configuration();
  note_recovery_trouble();
  make_target_tail();

  write_response_files();

  run_batch_unless(skip_zip, "*.zip");
  run_batch_unless(skip_lzh, "*.lzh");
  run_batch_unless(skip_arc, "*.arc");
  run_batch_unless(skip_pak, "*.pak");
  run_batch_unless(skip_arj, "*.arj");
  run_batch_unless(skip_sdn, "*.sdn");

  check(delete_file(main_comment_name), __LINE__);
  check(delete_file(arj_comment_name), __LINE__);
  check(delete_file(arj_response_name), __LINE__);
  check(delete_file(pak_response_name), __LINE__);
  reason_file_remove();
  report_unseen_uploads();

  end_process(0);
}
