// The self-check's verdicts: one line per check on standard output, "OK",
// "FAIL" or "WARN" and its text, counted in the state, and the last line
// that sums them up.
#ifndef VORKELT_CHECK_CHECK_REPORT_H
#define VORKELT_CHECK_CHECK_REPORT_H

#include <string>

#include "check/check_state.h"

namespace check {

void ok(check_state& state, const std::string& text);
void fail(check_state& state, const std::string& text);
// Something that works today but wants the operator's attention soon.
void warn(check_state& state, const std::string& text);

// Prints the summing-up line; returns check_all_passed or
// check_some_failed (self_check.h).
int report_summary(const check_state& state);

}  // namespace check

#endif
