#include "screener/prepare_comment_files.h"

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/text_file.h"
#include "screener/log_note.h"
#include "screener/screener_state.h"

const char arj_comment_name[] = "ARJCMT.$$$";
const char main_comment_name[] = "MAINCMNT.$$$";
const char comment_missing_message[] = "You MUST supply a comment file, even if not used!";

namespace {

// ARJ takes at most 16 comment lines.
constexpr int arj_comment_reads = 16;

void check(int error, int line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, line);
}

bool comment_at_end(text_file& comment_input) {
  bool at_end = false;
  check(text_at_end(comment_input, at_end), __LINE__);
  return at_end;
}

}  // namespace

void prepare_comment_files() {
  const char* comment_path = config.slots[slot::comment_path].c_str();
  text_file comment_input;
  if (text_open_read(comment_input, comment_path) != dos_ok) {
    stop_run(comment_missing_message);
  }

  text_file arj_comment;
  text_file main_comment;
  check(text_create(arj_comment, arj_comment_name), __LINE__);
  check(text_create(main_comment, main_comment_name), __LINE__);

  // The passes count reads, and a line is written only when more text
  // follows it, so the comment's last line never reaches ARJ's file.
  short_string<255> comment_line;
  for (int pass = 0; pass < arj_comment_reads; ++pass) {
    comment_line.clear();
    if (!comment_at_end(comment_input)) check(text_read_line(comment_input, comment_line), __LINE__);
    if (!comment_at_end(comment_input)) check(text_write_line(arj_comment, comment_line), __LINE__);
  }
  check(text_close(arj_comment), __LINE__);

  if (comment_input.standard) {
    // Standard input cannot be rewound: the second pass goes on where the
    // first stopped. An operator's Ctrl-Z at the terminal ends one pass
    // only, as a reopened console did.
    if (comment_input.terminal) comment_input.ended = false;
  } else {
    check(text_close(comment_input), __LINE__);
    comment_input = text_file{};
    check(text_open_read(comment_input, comment_path), __LINE__);
  }

  // The first line is written even from an empty file: an empty comment
  // still replaces the old one.
  do {
    comment_line.clear();
    check(text_read_line(comment_input, comment_line), __LINE__);
    check(text_write_line(main_comment, comment_line), __LINE__);
  } while (!comment_at_end(comment_input));

  check(text_close(main_comment), __LINE__);
  check(text_close(comment_input), __LINE__);
}
