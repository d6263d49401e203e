// The command interpreter the screener runs every test and re-comment
// through: COMSPEC, or vorkelt-command beside the programs.
#ifndef VORKELT_CHECK_CHECK_INTERPRETER_H
#define VORKELT_CHECK_CHECK_INTERPRETER_H

#include "check/check_state.h"

namespace check {

// Sets state.comspec_host, and state.comspec_ok when it can be run.
void check_interpreter(check_state& state);

}  // namespace check

#endif
