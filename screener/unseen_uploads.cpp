/*
 * Builds one warning line from what find_unshown_files reports about the target directory and
 * writes it to the console. The count picks the singular or plural wording, and the names that fit
 * follow as one ready-made text. The result is the full count, including names left out of the
 * line.
 */
#include "screener/unseen_uploads.h"

#include <stdio.h>

#include "platform/console.h"
#include "platform/unshown_files.h"
#include "screener/screener_state.h"

const char unseen_one_lead[] = "Warning!-1 upload not screened, its name is not a DOS 8.3 name: ";
const char unseen_count_lead[] = "Warning!-";
const char unseen_many_lead[] = " uploads not screened, their names are not DOS 8.3 names: ";
const char unseen_and_lead[] = ", and ";
const char unseen_more_text[] = " more";

namespace {

const char* const archive_extensions[] = {".zip", ".lzh", ".arc", ".pak", ".arj", ".sdn"};

void append_number(short_string<255>& unseen_line, int n) {
  char digits[16];
  snprintf(digits, sizeof digits, "%d", n);
  unseen_line.append(digits);
}

}  // namespace

int report_unseen_uploads() {
  unshown_files unseen;
  // A failed search ends like an empty one, with no line and a result of 0. The 6 must match the
  // length of archive_extensions.
  if (find_unshown_files(config.slots[slot::target_dir].c_str(), archive_extensions, 6, unseen) != 0) return 0;
  if (unseen.count == 0) return 0;
  short_string<255> unseen_line;
  if (unseen.count == 1) {
    unseen_line.assign(unseen_one_lead);
  } else {
    unseen_line.assign(unseen_count_lead);
    append_number(unseen_line, unseen.count);
    unseen_line.append(unseen_many_lead);
  }
  unseen_line.append(unseen.names);
  // With count 9 and named 7, the line ends in ", and 2 more".
  if (unseen.named < unseen.count) {
    unseen_line.append(unseen_and_lead);
    append_number(unseen_line, unseen.count - unseen.named);
    unseen_line.append(unseen_more_text);
  }
  console_write_line(unseen_line);
  return unseen.count;
}
