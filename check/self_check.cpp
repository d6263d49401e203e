/*
 * Runs the whole self-check in a fixed order on one check_state, which carries each result to the
 * checks after it. The start directory is recorded first, then the configuration is read, and the
 * verdicts counted along the way decide the exit code.
 */
#include "check/self_check.h"

#include "check/check_config_names.h"
#include "check/check_places.h"
#include "check/check_programs.h"
#include "check/check_report.h"
#include "check/check_scratch.h"
#include "check/check_start_files.h"
#include "check/check_state.h"
#include "check/check_tails.h"
#include "platform/drives.h"
#include "platform/host_path.h"

namespace check {

int run_self_check(const char* config_name, const std::string& config_shown) {
  check_state state;
  short_string<255> start;
  get_current_dir(current_drive(), start);
  state.start_dos = string_of(start);
  state.start_host = host_current_dir(current_drive());

  // Nothing has been made in the scratch drive yet, so this return needs no cleanup.
  if (!read_operator_config(state, config_name, config_shown)) return check_not_run;
  check_start_places(state, config_name);
  // Must precede the target places and the log check, which build on its result.
  check_target(state);
  check_target_places(state);
  check_dir_names(state);
  check_destination(state);
  check_fragments(state);
  check_tail_lengths(state);
  check_comment_file(state);
  check_log_file(state);
  check_start_dir(state);
  check_programs(state);
  // Reached whatever the verdicts were, since a failed check only adds to the counts.
  remove_scratch(state);
  return report_summary(state);
}

}  // namespace check
