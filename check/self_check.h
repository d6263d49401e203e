// vorkelt-check: whether a configuration will really screen uploads.
//
// Reads the configuration with the screener's own reader, then checks the
// names (target, destination, work, spares, comment, log) and runs every
// configured program on archives of its own making in a private scratch
// drive, never in the operator's target or destination. Prints one line
// per check: "OK ..." or "FAIL ...: cause; what to do".
#ifndef VORKELT_CHECK_SELF_CHECK_H
#define VORKELT_CHECK_SELF_CHECK_H

#include <string>

namespace check {

// Exit codes of vorkelt-check.
enum : int {
  check_all_passed = 0,
  check_some_failed = 1,
  check_not_run = 2,  // usage, an unreadable configuration, no scratch space
};

// Runs every check against the configuration file named by the DOS path
// config_name (in the current directory, which is the start directory the
// screener would have), shown to the operator as config_shown. Returns one
// of the exit codes above. REQUIRES: platform_start has run.
int run_self_check(const char* config_name, const std::string& config_shown);

}  // namespace check

#endif
