// The scratch drive the configured programs run in: a private directory
// under TMPDIR, mapped as a drive letter of its own, with an upload
// directory that plays the target, its work directory, and a start
// directory holding the prepared comment and response files.
#ifndef VORKELT_CHECK_CHECK_SCRATCH_H
#define VORKELT_CHECK_CHECK_SCRATCH_H

#include "check/check_state.h"

namespace check {

// The first line of the prepared comment, looked for in a re-commented
// archive.
extern const char comment_marker[];

// Lays out state.scratch from the operator's configuration and sets
// state.child_limit; false, after a FAIL line, when it cannot.
bool make_scratch(check_state& state);
void remove_scratch(const check_state& state);

// Empties the scratch work directory.
void empty_work(const check_state& state);
// The files the programs left in it.
int files_in_work(const check_state& state);

}  // namespace check

#endif
