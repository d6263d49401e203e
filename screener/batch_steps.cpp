#include "screener/batch_steps.h"

#include <cstdio>
#include <initializer_list>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/file_attributes.h"
#include "platform/same_place.h"
#include "platform/upload_pin.h"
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

const char own_failed_text[] = " cannot be made in the screener's private folder: ";
const char own_failed_end[] = "-halting!";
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
  // The directory lives in the private folder under its DOS name, where no
  // uploader can rename, replace or plant it; whatever an uploader made
  // under the name in the target directory is never reached. Without the
  // folder there is no safe place for the members: the run stops.
  short_string<255> why;
  int own = pin_own_name(path.c_str(), why);
  if (own == dos_access_denied) {
    short_string<255> console_line;
    console_line.assign(dir_taken_lead);
    console_line.append(path);
    console_line.append(own_failed_text);
    console_line.append(why);
    console_line.append(own_failed_end);
    stop_run(console_line.c_str());
  }
  // A name no directory can have is asked about like any directory that
  // cannot be made; the make is not even tried outside the folder.
  if (own == dos_ok && make_dir(path.c_str()) == dos_ok) return true;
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

// "LEAD" + count + tail, as one console line.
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
  // A stopped run's directories went with its private folder, which the
  // start of the run cleared away.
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
  if (more_waiting) console_write_line(archives_wait_message);
  if (passed_over > 0) write_count_line(passed_over_lead, passed_over, passed_over_text);
  if (refused > 0) write_count_line(refused_lead, refused, "");
}

void end_batch(batch_state& batch) {
  clean_work_directory();
  int spares_error = remove_dir(batch.spares_path.c_str());
  int work_error = remove_dir(batch.work_path.c_str());
  // The private folder goes once both are gone; one still in use keeps it,
  // with its record, for the next run to clear away.
  pin_finish();
  check(spares_error, __LINE__);
  check(work_error, __LINE__);
  check(change_dir(start_dir.c_str()), __LINE__);
}
