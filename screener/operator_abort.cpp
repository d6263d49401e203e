/*
 * Polls for a pending key and, when the operator confirms, undoes what the run has put on disk and
 * ends it. Without a key it returns silently, so a run nobody touches is never held up. The
 * cleanup is a fixed sequence in which each checked step must succeed before the next is tried.
 */
#include "screener/operator_abort.h"

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "screener/log_note.h"
#include "screener/prepare_comment_files.h"
#include "screener/screener_run.h"
#include "screener/work_cleaner.h"

namespace {
const char abort_detected_line[] = "Possible Abort detected....";
const char abort_question_line[] = "Do you want to abort operation and return to system? [y/n]";
const char aborting_line[] = "You have elected to abort-please wait......";
const char closing_line[] = "Closing open files, erasing temp files.....";
const char aborted_line[] = "DONE!! Sucessful abort, returning to system....";

void check(int error, int source_line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, source_line);
}
}  // namespace

void check_operator_abort(const short_string<255>& spares_path, const short_string<255>& work_path,
                          const short_string<255>& start_dir) {
  char answer = '\0';
  if (!console_key_pressed()) return;
  // The key that started this stays pending: it is the first character read.
  while (answer == '\0') {
    console_clear_screen();
    console_write_line(abort_detected_line);
    console_write_line(abort_question_line);
    // Console input at its end answers "no": the run goes on.
    char c = 'N';
    if (console_try_read_char(c))
      c = upper_case(c);
    else
      c = 'N';
    // Any other character leaves answer at zero, so the screen is cleared and the question asked
    // again.
    if (c == 'Y' || c == 'N') answer = c;
  }
  if (answer == 'N') return;

  console_write_line(aborting_line);
  console_write_line(closing_line);
  // Goes before the directory removals, because a directory that still holds files cannot be
  // removed.
  clean_work_directory();
  check(remove_dir(spares_path.c_str()), __LINE__);
  check(remove_dir(work_path.c_str()), __LINE__);
  // The temporary files are named without a path, so the current directory must be start_dir
  // before they are deleted.
  check(change_dir(start_dir.c_str()), __LINE__);
  check(delete_file(main_comment_name), __LINE__);
  check(delete_file(arj_comment_name), __LINE__);
  check(delete_file(arj_response_name), __LINE__);
  check(delete_file(pak_response_name), __LINE__);
  stop_run(aborted_line);
}
