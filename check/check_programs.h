// The configured programs: the interpreter and each program file first,
// then, in the scratch drive, the scanner and every archive type whose
// archiver is configured.
#ifndef VORKELT_CHECK_CHECK_PROGRAMS_H
#define VORKELT_CHECK_CHECK_PROGRAMS_H

#include "check/check_state.h"

namespace check {

// Leaves the screener's view on the scratch configuration; the scratch
// drive stays for remove_scratch.
void check_programs(check_state& state);

}  // namespace check

#endif
