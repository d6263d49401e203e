// The files the screener reads and writes outside its archives: the
// comment file, the log, and the temporary files in its start directory.
#ifndef VORKELT_CHECK_CHECK_START_FILES_H
#define VORKELT_CHECK_CHECK_START_FILES_H

#include "check/check_state.h"

namespace check {

void check_comment_file(check_state& state);
// REQUIRES: check_target has run (a relative log path lies in the target).
void check_log_file(check_state& state);
void check_start_dir(check_state& state);

}  // namespace check

#endif
