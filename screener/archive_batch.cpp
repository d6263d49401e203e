#include "screener/archive_batch.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_attributes.h"
#include "platform/held_uploads.h"
#include "platform/process.h"
#include "platform/reason_file.h"
#include "platform/run_state.h"
#include "platform/same_place.h"
#include "platform/upload_pin.h"
#include "screener/archive_move.h"
#include "screener/log_entry.h"
#include "screener/log_note.h"
#include "screener/name_lists.h"
#include "screener/operator_abort.h"
#include "screener/prepare_comment_files.h"
#include "screener/run_program.h"
#include "screener/scan_database_note.h"
#include "screener/screener_run.h"
#include "screener/screener_state.h"
#include "screener/work_cleaner.h"

const char illegal_dir_message[] =
    "Warning!!-Illegal Dir!-Try again with new parameters, or edit config file!";
const char dirs_present_prompt[] = "WARNING!!!-Dir(s) already present!  Continue? (y/n)";
const char no_destination_message[] =
    "Warning!!-No destination directory set!-Nothing can be moved, edit config file!";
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

const char zip_extension[] = ".zip";
const char lzh_extension[] = ".lzh";
const char arc_extension[] = ".arc";
const char pak_extension[] = ".pak";
const char arj_extension[] = ".arj";
const char sdn_extension[] = ".sdn";
const char report_extension[] = ".@@@";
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

// What the chain says when it cannot take an upload, when the upload
// changed under it, and when a held one could not go back under its name.
const char pin_not_regular_text[] = " is not a regular file: left where it is";
const char device_name_text[] = " is named like a DOS device: left where it is";
const char pin_linked_text[] = " has more than one link: left where it is";
const char pin_being_written_text[] = " is open for writing: left for the next run";
const char pin_too_recent_text[] = " changed within the quiet period: left for the next run";
const char pin_gone_text[] = " is gone: nothing to screen";
const char pin_no_lease_text[] =
    " cannot be watched for writers (no lease on it): left where it is; see VORKELT_QUIET_SECONDS";
const char pin_failed_text[] = " cannot be taken for screening: ";
const char changed_text[] = " changed while it was screened";
const char put_back_renamed_text[] = " was taken meanwhile: the held upload is back as ";
const char back_as_text[] = "; its name was taken meanwhile: back as ";
const char put_back_failed_text[] = " cannot go back under its name now: the next run puts it back";
const char leftovers_lead[] = "Leftovers of a stopped run cleaned away:";
const char leftovers_failed_text[] = " cannot be cleaned away: ";
const char passed_over_lead[] = "Held uploads unchanged since they were held, passed over: ";
const char passed_over_text[] = " (remove VORKELT.HLD in the start directory for a fresh look)";
const char not_scanned_text[] = "not scanned: the extraction did not end cleanly";
const char test_failed_text[] = "the archive failed its test";
const char virus_found_text[] = "SCAN found a virus";
const char scan_failed_text[] = "not cleared: the scanner failed";
const char exit_code_text[] = " (exit code ";
const char ended_by_ctrl_c_text[] = " (ended by Ctrl-C)";
const char ended_abnormally_text[] = " (ended abnormally)";
const char interpreter_failed_text[] = "the test did not run: the command interpreter could not be started";

// SCAN's exit code for "found": any other failure is the scanner's own.
constexpr int scan_found_result = 1;

// Pieces of the command tails; the blanks are part of them.
const char lzh_extract_command[] = " e /o ";
const char pak_extract_command[] = " e ";
const char work_dir_end[] = "\\ ";
const char every_member[] = "*.*";
const char zip_test_command[] = " -t ";
const char lzh_test_command[] = " t /o /l ";
const char pak_test_command[] = " t ";
const char arj_test_command[] = "t ";
const char test_lead[] = "/c ";
const char recomment_lead[] = " /c ";
const char zip_recomment_command[] = " -z ";
const char pak_recomment_command[] = " h ";
const char arj_recomment_command[] = " c ";

// The extraction's result when it ended normally but no member matched
// the masks (the archivers' "no files found"): nothing to scan.
constexpr int nothing_matched_result = 11;

enum archive_type { zip_type, lzh_type, pak_type, sdn_type, arj_type, unknown_type };

// The batch's working values, in fixed storage for the whole run.
short_string<255> batch_mask;
short_string<255> extension;
short_string<255> work_path;
short_string<255> spares_path;
short_string<255> archiver_path;
short_string<255> scan_tail;
short_string<255> search_pattern;
short_string<255> scan_path;
short_string<255> comspec;
short_string<255> archive_name;
// The names as DOS shows them, in upper case, for console and log texts
// only: every file operation keeps the host name, so case twins stay
// distinct files.
short_string<255> shown_name;
short_string<255> shown_report;
short_string<255> report_name;
short_string<255> extract_tail;
short_string<255> test_tail;
short_string<255> recomment_tail;
short_string<255> pin_error;
short_string<12> put_back_name;
short_string<255> program_reason;
char count_text[16];
short_string<255> drive_letter;
short_string<255> source_path;
short_string<255> destination_path;
short_string<255> console_line;
short_string<255> target_place;
short_string<255> destination_place;

const config_value& value(int slot_number) { return config.slots[slot_number]; }

archive_type type_of(const short_string<255>& ext) {
  if (same_text(ext, zip_extension)) return zip_type;
  if (same_text(ext, lzh_extension)) return lzh_type;
  if (same_text(ext, arc_extension) || same_text(ext, pak_extension)) return pak_type;
  if (same_text(ext, sdn_extension)) return sdn_type;
  if (same_text(ext, arj_extension)) return arj_type;
  return unknown_type;
}

// target_dir "\" name: the archive and the work path are both built so.
void in_target_dir(const char* name, short_string<255>& path) {
  path.assign(value(slot::target_dir));
  path.append("\\");
  path.append(name);
}

void check(int error, int source_line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, source_line);
}

// The answer to the directory prompt; the step that creates the spares
// directory leaves the rest of the typed line pending for the abort question.
void ask_to_continue(bool discard_rest) {
  console_write_line(dirs_present_prompt);
  // No one to answer (console input at its end): "no", as typed.
  char answer = 'n';
  if (!console_try_read_char(answer)) answer = 'n';
  char rest = answer;
  if (discard_rest && answer != '\n') {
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
// directory gets the prompt.
void make_batch_dir(const short_string<255>& path, bool discard_rest) {
  run_state_expect_dir(path.c_str());
  if (make_dir(path.c_str()) == dos_ok) {
    run_state_record_dir(path.c_str());
    return;
  }
  // Not made by this run: whatever holds the name is not ours.
  run_state_forget_dir(path.c_str());
  int attributes = 0;
  if (get_attributes(path.c_str(), attributes) == dos_ok && (attributes & attr_directory) == 0) {
    console_line.assign(dir_taken_lead);
    console_line.append(path);
    console_line.append(dir_taken_text);
    stop_run(console_line.c_str());
  }
  ask_to_continue(discard_rest);
}

// The work and spares directories of a stopped run, recorded by it and
// still those very directories, are cleaned away with one console and log
// line; anything else under their names keeps the prompt.
void clean_away_leftovers() {
  bool any = false;
  console_line.assign(leftovers_lead);
  for (const short_string<255>* path : {&work_path, &spares_path}) {
    if (!run_state_is_leftover(path->c_str())) continue;
    int error = remove_leftover_dir(path->c_str());
    if (error != dos_ok) {
      held_reason.assign(*path);
      held_reason.append(leftovers_failed_text);
      std::snprintf(count_text, sizeof count_text, "DOS error %d", error);
      held_reason.append(count_text);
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

// A move into the target directory itself would replace each archive by its
// own copy and then delete it; refused before anything is created.
void refuse_unsafe_destination() {
  if (suppress_moving) return;
  const config_value& destination_dir = value(slot::destination_dir);
  if (destination_dir.empty()) {
    stop_run(no_destination_message);
  }
  // Both as the move names its files: the directory text and "\\".
  target_place.assign(value(slot::target_dir));
  target_place.append("\\");
  destination_place.assign(destination_dir);
  destination_place.append("\\");
  if (same_directory(target_place.c_str(), destination_place.c_str())) {
    stop_run(destination_is_target_message);
  }
  // Inside the work or spares directory every passed archive would be
  // "moved" there and then deleted by the cleaner.
  if (dos_path_within(destination_place.c_str(), work_path.c_str()) ||
      dos_path_within(destination_place.c_str(), spares_path.c_str())) {
    stop_run(destination_in_work_message);
  }
}

void upper_case_copy(const short_string<255>& from, short_string<255>& to) {
  to.assign(from);
  for (int i = 0; i < to.length; ++i) to.text[i] = upper_case(to.text[i]);
}

// CON.ZIP or NUL.ARJ: under DOS the name opens the device, whatever the
// extension, so no DOS archiver could ever have read the upload.
bool is_device_name(const short_string<255>& name) {
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                                        "LPT1", "LPT2", "LPT3"};
  int dot = name.find('.');
  int base = dot < 0 ? name.length : dot;
  for (const char* device : devices) {
    int n = static_cast<int>(std::strlen(device));
    if (n != base) continue;
    bool same = true;
    for (int i = 0; i < n && same; ++i) same = upper_case(name[i]) == device[i];
    if (same) return true;
  }
  return false;
}

// Pins the upload for its chain (upload_pin.h); false, with a console line
// saying why, when it is not taken.
bool take_upload() {
  const char* why = nullptr;
  pin_error.clear();
  if (is_device_name(archive_name)) {
    console_line.assign(shown_name);
    console_line.append(device_name_text);
    console_write_line(console_line);
    return false;
  }
  switch (pin_upload(archive_name.c_str(), pin_error)) {
    case pin_taken: return true;
    case pin_not_regular: why = pin_not_regular_text; break;
    case pin_linked: why = pin_linked_text; break;
    case pin_being_written: why = pin_being_written_text; break;
    case pin_too_recent: why = pin_too_recent_text; break;
    case pin_gone: why = pin_gone_text; break;
    case pin_no_lease: why = pin_no_lease_text; break;
    case pin_failed: why = pin_failed_text; break;
  }
  console_line.assign(shown_name);
  console_line.append(why);
  console_line.append(pin_error);
  console_write_line(console_line);
  return false;
}

// Ends the chain's pin: a held upload goes back under its name, or under a
// free one, said on the console and in the log entry's reason.
put_back_outcome put_back_upload() {
  put_back_outcome outcome = pin_put_back(put_back_name);
  if (outcome == put_back_nothing || outcome == put_back_same) return outcome;
  console_line.assign(shown_name);
  if (outcome == put_back_renamed) {
    console_line.append(put_back_renamed_text);
    console_line.append(put_back_name);
  } else {
    console_line.append(put_back_failed_text);
  }
  console_write_line(console_line);
  // The hold's own reason stays first; where the upload now is follows it.
  if (held_reason.empty()) {
    held_reason.assign(console_line);
  } else if (outcome == put_back_renamed) {
    held_reason.append(back_as_text);
    held_reason.append(put_back_name);
  } else {
    held_reason.append(";");
    held_reason.append(put_back_failed_text);
  }
  return outcome;
}

// A held upload is passed over by later runs while it stays as it is now,
// unless it was held for a cause outside it that may be gone next time.
// Only once its entry is in the log: a run stopped before that screens it
// again.
void remember_held_upload(put_back_outcome outcome, bool transient) {
  if (transient) return;
  if (outcome == put_back_same) held_remember(archive_name.c_str());
  if (outcome == put_back_renamed) held_remember(put_back_name.c_str());
}

// "<text> (exit code N)", or how the program ended otherwise, as the hold's
// reason unless one is set already: the first cause found is the true one.
void note_result_hold(const char* text, int result) {
  if (!held_reason.empty()) return;
  held_reason.assign(text);
  int kind = (result >> 8) & 0xFF;
  if (kind == 0) {
    std::snprintf(count_text, sizeof count_text, "%d", result & 0xFF);
    held_reason.append(exit_code_text);
    held_reason.append(count_text);
    held_reason.append(")");
  } else {
    held_reason.append(kind == 1 ? ended_by_ctrl_c_text : ended_abnormally_text);
  }
}

// SCAN's result: "found" holds the archive for a virus, anything else is the
// scanner's own failure, which says nothing of the archive.
void note_scan_hold(int scan_result) {
  if (!held_reason.empty()) return;
  reason_file_read(program_reason);
  if (scan_result == scan_found_result) {
    // SCAN's own words: the signature and the member.
    held_reason.assign(program_reason.empty() ? virus_found_text : program_reason.c_str());
    return;
  }
  note_result_hold(scan_failed_text, scan_result);
  if (!program_reason.empty()) {
    held_reason.append(": ");
    held_reason.append(program_reason);
  }
}

// A change by anyone else since the upload was taken holds it; true then.
bool note_change() {
  if (!pin_changed()) return false;
  console_line.assign(shown_name);
  console_line.append(changed_text);
  console_write_line(console_line);
  if (held_reason.empty()) held_reason.assign(console_line);
  return true;
}

}  // namespace

void make_report_name(const short_string<255>& name, short_string<255>& report) {
  report.assign(name);
  int dot = report.find('.');
  if (dot >= 0) {
    int end = dot + 4 < report.length ? dot + 4 : report.length;
    report.assign(name.text, dot);
    report.append(name.text + end, name.length - end);
  }
  report.append(report_extension);
}

void build_extract_tail(const short_string<255>& ext, const short_string<255>& name,
                        short_string<255>& tail) {
  const config_value& target_dir = value(slot::target_dir);
  const config_value& work_dir_name = value(slot::work_dir_name);
  const config_value& extract_masks = value(slot::extract_masks);
  tail.clear();
  switch (type_of(ext)) {
    case zip_type:
      tail.append(" ");
      tail.append(name);
      tail.append(" ");
      tail.append(extract_masks);
      tail.append(" ");
      tail.append(target_dir);
      tail.append("\\");
      tail.append(work_dir_name);
      break;
    case lzh_type:
      tail.append(lzh_extract_command);
      tail.append(target_dir);
      tail.append("\\");
      tail.append(name);
      tail.append(" ");
      tail.append(target_tail);
      tail.append(work_dir_name);
      tail.append(work_dir_end);
      tail.append(every_member);
      break;
    case pak_type:
    case sdn_type:
      tail.append(pak_extract_command);
      tail.append(name);
      tail.append(" ");
      tail.append(" ");
      tail.append(target_tail);
      tail.append(work_dir_name);
      tail.append(work_dir_end);
      tail.append(extract_masks);
      break;
    case arj_type:
      tail.append(value(slot::arj_extract_command));
      tail.append(" ");
      tail.append(target_dir);
      tail.append("\\");
      tail.append(name);
      tail.append(" ");
      tail.append(target_tail);
      tail.append(work_dir_name);
      tail.append(work_dir_end);
      tail.append(extract_masks);
      break;
    case unknown_type:
      break;
  }
}

void build_test_tail(const short_string<255>& ext, const short_string<255>& name,
                     const short_string<255>& report, short_string<255>& tail) {
  const config_value& target_dir = value(slot::target_dir);
  tail.clear();
  archive_type type = type_of(ext);
  if (type == unknown_type) return;
  tail.append(test_lead);
  switch (type) {
    case zip_type:
      tail.append(value(slot::pkunzip_path));
      tail.append(zip_test_command);
      tail.append(target_dir);
      tail.append("\\");
      tail.append(name);
      tail.append(">");
      tail.append(target_dir);
      tail.append("\\");
      tail.append(report);
      break;
    case lzh_type:
      // The report is named without a directory: the interpreter's current
      // directory is the target directory.
      tail.append(value(slot::lha_path));
      tail.append(lzh_test_command);
      tail.append(" ");
      tail.append(target_dir);
      tail.append("\\");
      tail.append(name);
      tail.append(">");
      tail.append(report);
      break;
    case pak_type:
    case sdn_type:
      tail.append(value(slot::pak_path));
      tail.append(pak_test_command);
      tail.append(name);
      tail.append(">");
      tail.append(target_dir);
      tail.append("\\");
      tail.append(report);
      break;
    case arj_type:
      tail.append(value(slot::arj_path));
      tail.append(" ");
      tail.append(arj_test_command);
      tail.append(" ");
      tail.append(target_dir);
      tail.append("\\");
      tail.append(name);
      tail.append(">");
      tail.append(target_dir);
      tail.append("\\");
      tail.append(report);
      break;
    case unknown_type:
      break;
  }
}

bool build_recomment_tail(const short_string<255>& ext, const short_string<255>& name,
                          short_string<255>& tail) {
  const char* program = nullptr;
  const char* command = nullptr;
  const char* input = nullptr;
  tail.clear();
  switch (type_of(ext)) {
    case zip_type:
      program = value(slot::pkzip_path).c_str();
      command = zip_recomment_command;
      input = main_comment_name;
      break;
    case pak_type:
      program = value(slot::pak_path).c_str();
      command = pak_recomment_command;
      input = pak_response_name;
      break;
    case arj_type:
      program = value(slot::arj_path).c_str();
      command = arj_recomment_command;
      input = arj_response_name;
      break;
    case lzh_type:
    case sdn_type:
    case unknown_type:
      return false;
  }
  tail.append(recomment_lead);
  tail.append(program);
  tail.append(command);
  tail.append(value(slot::target_dir));
  tail.append("\\");
  tail.append(name);
  tail.append("<");
  tail.append(start_dir);
  tail.append("\\");
  tail.append(input);
  return true;
}

void run_archive_batch(const short_string<255>& mask) {
  batch_mask.assign(mask);
  scan_invoked = false;
  int recommented = 1;

  extension.clear();
  int dot = batch_mask.find('.');
  if (dot >= 0) {
    int rest = batch_mask.length - dot;
    extension.assign(batch_mask.text + dot, rest < 4 ? rest : 4);
  }
  archive_type type = type_of(extension);

  const config_value& target_dir = value(slot::target_dir);
  if (change_dir(target_dir.c_str()) != dos_ok) {
    stop_run(illegal_dir_message);
  }
  in_target_dir(value(slot::work_dir_name).c_str(), work_path);
  in_target_dir(value(slot::spares_dir_name).c_str(), spares_path);
  refuse_unsafe_destination();

  switch (type) {
    case zip_type: archiver_path.assign(value(slot::pkunzip_path)); break;
    case lzh_type: archiver_path.assign(value(slot::lha_path)); break;
    case pak_type:
    case sdn_type: archiver_path.assign(value(slot::pak_path)); break;
    case arj_type: archiver_path.assign(value(slot::arj_path)); break;
    case unknown_type: archiver_path.clear(); break;
  }

  clean_away_leftovers();
  make_batch_dir(work_path, true);
  make_batch_dir(spares_path, false);

  scan_tail.assign(" ");
  scan_tail.append(work_path);
  scan_tail.append("\\");
  scan_tail.append(value(slot::scan_options));
  search_pattern.assign(target_dir);
  search_pattern.append("\\");
  search_pattern.append(batch_mask);
  scan_path.assign(value(slot::scan_path));

  clear_search_list();
  clear_archive_list();
  int passed_over = 0;
  bool more_waiting = find_waiting_archives(search_pattern, passed_over);
  list_archives();
  if (more_waiting) console_write_line(archives_wait_message);
  if (passed_over > 0) {
    console_line.assign(passed_over_lead);
    std::snprintf(count_text, sizeof count_text, "%d", passed_over);
    console_line.append(count_text);
    console_line.append(passed_over_text);
    console_write_line(console_line);
  }

  for (int i = 0; i < name_list_size && !archive_list.entries[i].empty(); ++i) {
    archive_name.assign(archive_list.entries[i]);
    upper_case_copy(archive_name, shown_name);
    held_reason.clear();
    console_line.assign(proceeding_lead);
    console_line.append(shown_name);
    console_write_line(console_line);
    if (!take_upload()) {
      check_operator_abort(spares_path, work_path, start_dir);
      continue;
    }

    build_extract_tail(extension, archive_name, extract_tail);
    int test_result = 1;
    int virus_suspected = 0;
    bool not_scanned = false;

    int extract_result = run_program(archiver_path, extract_tail);
    // A scanner that failed (no database, killed) says nothing about the
    // archive: it is held, but looked at again by the next run.
    bool scan_failed = false;
    if (extract_result == 0) {
      scan_invoked = true;
      note_scan_database();
      reason_file_clear();
      int scan_result = run_program(scan_path, scan_tail);
      // A scan that did not end normally has not looked at the members, so
      // it cannot clear the archive.
      virus_suspected = scan_result != 0 ? 1 : 0;
      scan_failed = scan_result != 0 && scan_result != scan_found_result;
      if (scan_result != 0) note_scan_hold(scan_result);
    } else if (extract_result != nothing_matched_result) {
      // An extraction that broke off (a full work disk, an archiver that
      // crashed or could not be started) left members no scan has seen, so
      // it cannot clear the archive either. Only "no member matched" means
      // there was nothing to scan. It is held as not scanned, not as a
      // virus: the log keeps the verdict that no virus was seen.
      not_scanned = true;
      note_result_hold(not_scanned_text, extract_result);
    }

    make_report_name(archive_name, report_name);
    upper_case_copy(report_name, shown_report);
    console_line.assign(testing_lead);
    console_line.append(testing_joint);
    console_line.append(shown_name);
    console_line.append(testing_stars);
    console_line.append(testing_writing);
    console_line.append(testing_joint);
    console_line.append(shown_report);
    console_write_line(console_line);
    build_test_tail(extension, archive_name, report_name, test_tail);
    bool has_recomment = build_recomment_tail(extension, archive_name, recomment_tail);
    if (!has_recomment) recommented = 0;

    // Something else under the report's name would have the test write
    // through it: the archive is held untested and the name left alone.
    bool report_taken = report_name_taken(report_name, shown_name);
    bool transient = false;
    if (!report_taken && !suppress_testing) {
      read_environment(comspec_name, comspec);
      test_result = run_command_interpreter(comspec, test_tail);
      // Without the interpreter there is no report: the archive is held
      // with a report that says why, and the run goes on.
      if (!last_program_started()) {
        write_placeholder_report(report_name);
        if (held_reason.empty()) held_reason.assign(interpreter_failed_text);
        transient = true;
      }
    } else if (!report_taken) {
      write_placeholder_report(report_name);
    }

    // Until here only readers reached the upload; a writer meanwhile makes
    // the scan and the test worthless, and the re-comment would replace
    // the file under the writer.
    bool changed = note_change();
    pin_end_watch();
    if (suppress_recomment) recommented = 0;
    int recommented_now = changed ? 0 : recommented;
    if (has_recomment && !suppress_recomment && !changed) {
      console_line.assign(recommenting_lead);
      console_line.append(shown_name);
      console_write_line(console_line);
      read_environment(comspec_name, comspec);
      // A re-comment that failed left the archive as it was: the log must
      // not say otherwise.
      if (run_command_interpreter(comspec, recomment_tail) != 0) recommented_now = 0;
    }

    console_line.assign(log_entry_lead);
    console_line.append(shown_name);
    console_write_line(console_line);

    not_moved = 1;
    if (test_result != 0 && !suppress_testing) note_result_hold(test_failed_text, test_result);
    if ((test_result & 0xFF) == 0 && virus_suspected == 0 && !not_scanned && !suppress_moving && !changed) {
      console_line.assign(moving_lead);
      console_line.append(shown_name);
      console_line.append(moving_joint);
      console_line.append(value(slot::destination_dir));
      console_write_line(console_line);
      if (((test_result >> 8) & 0xFF) == 0) {
        const config_value& destination_dir = value(slot::destination_dir);
        drive_letter.assign(destination_dir.text, destination_dir.length > 0 ? 1 : 0);
        in_target_dir(archive_name.c_str(), source_path);
        destination_path.assign(destination_dir);
        destination_path.append("\\");
        destination_path.append(archive_name);
        if (move_archive(drive_letter, source_path, destination_path)) not_moved = 0;
      }
    }

    put_back_outcome put_back = put_back_upload();
    append_log_entry(report_name, shown_name, virus_suspected, changed ? 0 : recommented_now);
    if (!report_taken) check(delete_file(report_name.c_str()), __LINE__);
    remember_held_upload(put_back, transient || changed || scan_failed);
    clean_work_directory();
    check_operator_abort(spares_path, work_path, start_dir);
  }

  clean_work_directory();
  pin_finish();
  check(remove_dir(spares_path.c_str()), __LINE__);
  run_state_forget_dir(spares_path.c_str());
  check(remove_dir(work_path.c_str()), __LINE__);
  run_state_forget_dir(work_path.c_str());
  check(change_dir(start_dir.c_str()), __LINE__);
}
