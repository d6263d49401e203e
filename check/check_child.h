// Running one configured program for the self-check, in the scratch drive,
// through the layer's one runner (platform/host_child.h): an argument
// vector (never a shell), its own session, the scratch upload directory as
// its working directory, standard input from the null device, standard
// output and error together into the scratch capture file, the scratch
// drive map in its environment and the check's wall-clock limit.
#ifndef VORKELT_CHECK_CHECK_CHILD_H
#define VORKELT_CHECK_CHECK_CHILD_H

#include <string>

#include "check/check_state.h"
#include "platform/host_child.h"

namespace check {

// Runs program_host with the tail cut to what DOS passes on, split as the
// screener splits it. The result's out holds what the program wrote,
// stdout and stderr together. REQUIRES: make_scratch succeeded.
host_child_result run_check_program(const check_state& state, const std::string& program_host, const std::string& tail);

// The last non-empty lines of a program's output, joined with " / ", for a
// one-line diagnosis; at most `count` lines and 200 characters.
std::string output_gist(const std::string& output, int count = 2);

// How a run ended, in words: "exit 2", "killed by signal 9", "did not end
// within 360 seconds", "could not be started: ...". The operator's words,
// not those of describe_host_child_end.
std::string describe_end(const host_child_result& result, int timeout_seconds);

// describe_end and the gist of what the program said, its report (a host
// path, when given) first.
std::string end_and_gist(const check_state& state, const host_child_result& result,
                         const std::string& report_host = "");

}  // namespace check

#endif
