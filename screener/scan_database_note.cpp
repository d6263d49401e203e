/*
 * Asks the configured scanner once per run which database it uses and records one line about it.
 * The question goes through the command interpreter with its output redirected to a file, and the
 * first line of that file is the answer. If none arrives, a line is built that tells a silent
 * scanner from an interpreter that did not start. The process works in start_dir meanwhile and
 * returns before the line is written out.
 */
#include "screener/scan_database_note.h"

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "screener/log_note.h"
#include "screener/run_program.h"
#include "screener/screener_state.h"

const char scan_database_answer_name[] = "SCANDB.$$$";
const char scan_database_silent_text[] = " tells no database version (it does not answer /DATABASE)";
const char scan_database_unasked_text[] = "not asked: the command interpreter could not be started";

namespace {

const char database_switch[] = " /DATABASE>";
const char silent_lead[] = "SCAN database: ";

void check(int error, int line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, line);
}

}  // namespace

void note_scan_database() {
  if (scan_database_noted) return;
  // Marked before the work, so an empty scan_path or a failed question uses up the one attempt
  // too.
  scan_database_noted = true;
  const config_value& scan_path = config.slots[slot::scan_path];
  if (scan_path.empty()) return;

  // The answer is written in the start directory, which is the operator's:
  // the target directory, where this is called from, is the uploaders'.
  short_string<255> came_from;
  get_current_dir(current_drive(), came_from);
  check(change_dir(start_dir.c_str()), __LINE__);
  short_string<255> database_tail;
  database_tail.assign("/c ");
  database_tail.append(scan_path);
  database_tail.append(database_switch);
  database_tail.append(scan_database_answer_name);
  short_string<255> comspec;
  read_environment("COMSPEC", comspec);
  // The program result is ignored: what counts is the answer file and whether the interpreter
  // started.
  run_command_interpreter(comspec, database_tail);
  bool asked = last_program_started();

  short_string<255> database_line;
  text_file answer;
  // A file that cannot be opened or is empty is no error here; it leaves database_line empty for
  // the fallback below.
  if (text_open_read_own(answer, scan_database_answer_name) == dos_ok) {
    bool at_end = true;
    if (text_at_end(answer, at_end) == dos_ok && !at_end) text_read_line(answer, database_line);
    text_close(answer);
    // A leftover here is only a stray file of ours, overwritten next time.
    delete_file(scan_database_answer_name);
  }
  if (database_line.empty()) {
    database_line.assign(silent_lead);
    if (asked) {
      database_line.append(scan_path);
      database_line.append(scan_database_silent_text);
    } else {
      database_line.append(scan_database_unasked_text);
    }
  }
  // The answer's name is relative, so reading and deleting it must be finished before the
  // directory changes back.
  check(change_dir(came_from.c_str()), __LINE__);

  console_write_line(database_line);
  append_log_note(database_line);
}
