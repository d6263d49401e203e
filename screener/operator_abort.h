// The operator's chance to end a run between two archives.
#ifndef VORKELT_SCREENER_OPERATOR_ABORT_H
#define VORKELT_SCREENER_OPERATOR_ABORT_H

#include "platform/short_string.h"

// Returns at once when no key is pending. Otherwise asks whether to abort,
// one pending character per attempt, until it reads y or n (either case).
// On n it returns; on y it cleans the work directory, removes both
// directories, returns to start_dir, deletes the four temporary files and
// ends the run with exit code 0. Failures there are I/O failure stops.
void check_operator_abort(const short_string<255>& spares_path, const short_string<255>& work_path,
                          const short_string<255>& start_dir);

#endif
