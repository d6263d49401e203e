// Who besides root and the screener's user can change the places the
// screener trusts or works in: the start directory, the folders above it,
// the configuration and the state files (the screener's own rule,
// screener/start_guard.h, so a FAIL here is a run the screener refuses),
// and the target directory, whose owner and sticky bit decide what the
// uploaders can do to each other's uploads.
#ifndef VORKELT_CHECK_CHECK_PLACES_H
#define VORKELT_CHECK_CHECK_PLACES_H

#include "check/check_state.h"

namespace check {

// config_name: the configuration as read (a DOS path, relative to the
// start directory).
void check_start_places(check_state& state, const char* config_name);
// REQUIRES: check_target has run.
void check_target_places(check_state& state);

}  // namespace check

#endif
