/*
 * Counts the verdicts and prints them. Each verdict raises checks_run and prints one line, and the
 * summary only reads the counters, so it has to come after the last check.
 */
#include "check/check_report.h"

#include <cstdio>

#include "check/self_check.h"

namespace check {

namespace {

// Flushed at once, so a program that hangs later leaves the lines so far
// on the operator's screen.
void verdict(const char* lead, const std::string& text) {
  std::printf("%s %s\n", lead, text.c_str());
  std::fflush(stdout);
}

}  // namespace

void ok(check_state& state, const std::string& text) {
  ++state.checks_run;
  verdict("OK", text);
}

void fail(check_state& state, const std::string& text) {
  ++state.checks_run;
  ++state.checks_failed;
  verdict("FAIL", text);
}

// A warning counts as a check that ran but not as a failure, so warnings alone leave the final
// result at check_all_passed.
void warn(check_state& state, const std::string& text) {
  ++state.checks_run;
  ++state.checks_warned;
  verdict("WARN", text);
}

int report_summary(const check_state& state) {
  // With 12 checks run, none failed and 1 warned, the last line reads "vorkelt-check: all 12
  // checks passed, 1 warning"; without warnings this part is empty.
  std::string warned = state.checks_warned == 0 ? ""
                                                : ", " + std::to_string(state.checks_warned) +
                                                      (state.checks_warned == 1 ? " warning" : " warnings");
  if (state.checks_failed == 0)
    std::printf("vorkelt-check: all %d checks passed%s\n", state.checks_run, warned.c_str());
  else
    std::printf("vorkelt-check: %d of %d checks failed%s\n", state.checks_failed, state.checks_run, warned.c_str());
  std::fflush(stdout);
  return state.checks_failed == 0 ? check_all_passed : check_some_failed;
}

}  // namespace check
