// Everything one self-check run keeps between its checks: made by
// run_self_check and handed by reference to each check that reads or
// changes it, so no check holds state of its own.
#ifndef VORKELT_CHECK_CHECK_STATE_H
#define VORKELT_CHECK_CHECK_STATE_H

#include <string>
#include <vector>

#include "config/config_record.h"

namespace check {

// How long a configured program may run, in seconds, unless
// VORKELT_TOOL_TIMEOUT asks the stand-ins for more.
constexpr int default_child_limit = 360;

// The private directory the programs run in, never the operator's target
// or destination.
struct scratch_area {
  bool ready = false;
  std::string host;  // the private directory, mapped as its own drive
  char letter = 'Z';
  std::string upload_host;  // plays the target directory
  std::string work_host;
  std::string start_host;  // plays the start directory
  std::string capture_host;
  std::vector<std::string> env;
  configuration_record record;  // the operator's settings, with our own directories
  std::string start_dos;
};

struct check_state {
  // The verdicts so far (check_report.h).
  int checks_run = 0;
  int checks_failed = 0;
  int checks_warned = 0;

  configuration_record operator_config;
  std::string start_dos;  // the start directory, as the screener would see it
  std::string start_host;

  std::string target_host;
  bool target_ok = false;  // the target directory exists and can be written

  scratch_area scratch;
  int child_limit = default_child_limit;
  std::string comspec_host;
  bool comspec_ok = false;  // the command interpreter can be run
};

}  // namespace check

#endif
