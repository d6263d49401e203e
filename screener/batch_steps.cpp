#include "screener/batch_steps.h"

#include <cstdio>
#include <initializer_list>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/file_attributes.h"
#include "platform/run_state.h"
#include "platform/same_place.h"
#include "screener/archive_batch.h"
#include "screener/log_note.h"
#include "screener/name_lists.h"
#include "screener/work_cleaner.h"

const char illegal_dir_message[] = "Warning!!-Illegal Dir!-Try again with new parameters, or edit config file!";
const char dirs_present_prompt[] = "WARNING!!!-Dir(s) already present!  Continue? (y/n)";
const char no_destination_message[] = "Warning!!-No destination directory set!-Nothing can be moved, edit config file!";
const char destination_is_target_message[] =
    "Warning!!-Destination directory is the target directory!-Moving would empty archives, edit config file!";
const char destination_in_work_message[] =
    "Warning!!-Destination directory is inside the work or spares directory!-Moving would empty archives, edit "
    "config file!";
const char archives_wait_message[] =
    "Warning!-More archives waiting than one pass takes-the rest wait for the next run!";

namespace {

// A link or a file under the work or spares directory's name.
const char dir_taken_lead[] = "Warning!!-";
const char dir_taken_text[] = " is not a directory: a link or a file holds its name-halting!";

const char leftovers_lead[] = "Leftovers of a stopped run cleaned away:";
const char leftovers_failed_text[] = " cannot be cleaned away: ";
const char passed_over_lead[] = "Held uploads unchanged since they were held, passed over: ";
const char passed_over_text[] = " (remove VORKELT.HLD in the start directory for a fresh look)";
const char refused_lead[] = "Uploads refused before screening, passed over: ";

// What the prompt after a directory that cannot be made does with the rest
// of the typed line.
enum typed_rest { discard_rest, leave_rest_pending };

const config_value& value(int slot_number) { return config.slots[slot_number]; }

void check(int error, int source_line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, source_line);
}

// The answer to the directory prompt; the step that creates the spares
// directory leaves the rest of the typed line pending for the abort question.
void ask_to_continue(typed_rest rest_of_line) {
  console_write_line(dirs_present_prompt);
  // No one to answer (console input at its end): "no", as typed.
  char answer = 'n';
  if (!console_try_read_char(answer)) answer = 'n';
  char rest = answer;
  if (rest_of_line == discard_rest && answer != '\n') {
    while (console_try_read_char(rest) && rest != '\n') {
    }
  }
  if (answer != 'y' && answer != 'Y') {
    stop_note(dirs_present_prompt);
    end_process(0);
  }
}

// A link or a file under the work or spares directory's name would take
// the extracted members elsewhere: the run stops, naming it. An existing
// directory gets the prompt. True when this run made the directory.
bool make_batch_dir(const short_string<255>& path, typed_rest rest_of_line) {
  if (make_dir(path.c_str()) == dos_ok) return true;
  // Not made by this run: whatever holds the name is not ours.
  run_state_forget_dir(path.c_str());
  int attributes = 0;
  if (get_attributes(path.c_str(), attributes) == dos_ok && (attributes & attr_directory) == 0) {
    short_string<255> console_line;
    console_line.assign(dir_taken_lead);
    console_line.append(path);
    console_line.append(dir_taken_text);
    stop_run(console_line.c_str());
  }
  ask_to_continue(rest_of_line);
  return false;
}

// The work and spares directories of a stopped run, recorded by it and
// still those very directories, are cleaned away with one console and log
// line; anything else under their names keeps the prompt.
void clean_away_leftovers(const batch_state& batch) {
  bool any = false;
  short_string<255> console_line;
  console_line.assign(leftovers_lead);
  for (const short_string<255>* path : {&batch.work_path, &batch.spares_path}) {
    if (!run_state_is_leftover(path->c_str())) continue;
    int error = remove_leftover_dir(path->c_str());
    if (error != dos_ok) {
      char error_text[16];
      held_reason.assign(*path);
      held_reason.append(leftovers_failed_text);
      std::snprintf(error_text, sizeof error_text, "DOS error %d", error);
      held_reason.append(error_text);
      console_write_line(held_reason);
      held_reason.clear();
      continue;
    }
    console_line.append(" ");
    console_line.append(*path);
    any = true;
  }
  if (!any) return;
  console_write_line(console_line);
  append_log_note(console_line);
}

void write_count_line(const char* lead, int count, const char* tail) {
  char count_text[16];
  short_string<255> console_line;
  console_line.assign(lead);
  std::snprintf(count_text, sizeof count_text, "%d", count);
  console_line.append(count_text);
  console_line.append(tail);
  console_write_line(console_line);
}

// A move into the target directory itself would replace each archive by its
// own copy and then delete it; refused before anything is created.
void refuse_unsafe_destination(const batch_state& batch) {
  if (suppress_moving) return;
  const config_value& destination_dir = value(slot::destination_dir);
  if (destination_dir.empty()) {
    stop_run(no_destination_message);
  }
  // Both as the move names its files: the directory text and "\\".
  short_string<255> target_place;
  short_string<255> destination_place;
  target_place.assign(value(slot::target_dir));
  target_place.append("\\");
  destination_place.assign(destination_dir);
  destination_place.append("\\");
  if (same_directory(target_place.c_str(), destination_place.c_str())) {
    stop_run(destination_is_target_message);
  }
  // Inside the work or spares directory every passed archive would be
  // "moved" there and then deleted by the cleaner.
  if (dos_path_within(destination_place.c_str(), batch.work_path.c_str()) ||
      dos_path_within(destination_place.c_str(), batch.spares_path.c_str())) {
    stop_run(destination_in_work_message);
  }
}

}  // namespace

void begin_batch(batch_state& batch, const short_string<255>& mask) {
  batch.mask.assign(mask);
  scan_invoked = false;
  batch.recommented = 1;

  batch.extension.clear();
  int dot = batch.mask.find('.');
  if (dot >= 0) {
    int rest = batch.mask.length - dot;
    batch.extension.assign(batch.mask.text + dot, rest < 4 ? rest : 4);
  }
  batch.type = type_of(batch.extension);
}

void enter_target_dir(batch_state& batch) {
  if (change_dir(value(slot::target_dir).c_str()) != dos_ok) {
    stop_run(illegal_dir_message);
  }
  in_target_dir(value(slot::work_dir_name).c_str(), batch.work_path);
  in_target_dir(value(slot::spares_dir_name).c_str(), batch.spares_path);
  refuse_unsafe_destination(batch);
  archiver_path_of(batch.type, batch.archiver_path);
}

void make_batch_dirs(batch_state& batch) {
  clean_away_leftovers(batch);
  // Both are recorded before either is made, in one write, which the
  // batches after the first mostly find made already.
  run_state_hold();
  run_state_expect_dir(batch.work_path.c_str());
  run_state_expect_dir(batch.spares_path.c_str());
  run_state_release();
  batch.work_made = make_batch_dir(batch.work_path, discard_rest);
  batch.spares_made = make_batch_dir(batch.spares_path, leave_rest_pending);
}

void list_waiting_archives(batch_state& batch) {
  batch.scan_tail.assign(" ");
  batch.scan_tail.append(batch.work_path);
  batch.scan_tail.append("\\");
  batch.scan_tail.append(value(slot::scan_options));
  batch.search_pattern.assign(value(slot::target_dir));
  batch.search_pattern.append("\\");
  batch.search_pattern.append(batch.mask);
  batch.scan_path.assign(value(slot::scan_path));

  clear_search_list();
  clear_archive_list();
  int passed_over = 0;
  int refused = 0;
  bool more_waiting = find_waiting_archives(batch.search_pattern, passed_over, refused);
  list_archives();
  // What was made is recorded by its identity before anything goes into
  // it; a batch with nothing waiting puts nothing there, and its record
  // made before the directories stays as it is.
  if (!archive_list.entries[0].empty()) {
    run_state_hold();
    if (batch.work_made) run_state_record_dir(batch.work_path.c_str());
    if (batch.spares_made) run_state_record_dir(batch.spares_path.c_str());
    run_state_release();
  }
  if (more_waiting) console_write_line(archives_wait_message);
  if (passed_over > 0) write_count_line(passed_over_lead, passed_over, passed_over_text);
  if (refused > 0) write_count_line(refused_lead, refused, "");
}

void end_batch(batch_state& batch) {
  clean_work_directory();
  pin_finish();
  // What is gone is forgotten before a failure stops the run; the next
  // batch's record, or the end of the run, writes it.
  int spares_error = remove_dir(batch.spares_path.c_str());
  int work_error = remove_dir(batch.work_path.c_str());
  if (spares_error == dos_ok) run_state_forget_removed_dir(batch.spares_path.c_str());
  if (work_error == dos_ok) run_state_forget_removed_dir(batch.work_path.c_str());
  check(spares_error, __LINE__);
  check(work_error, __LINE__);
  check(change_dir(start_dir.c_str()), __LINE__);
}
