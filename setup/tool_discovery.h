// Finding the outside programs in the current directory and on the search
// path (the DOS form of PATH, platform/environment.h).
#ifndef VORKELT_SETUP_TOOL_DISCOVERY_H
#define VORKELT_SETUP_TOOL_DISCOVERY_H

#include "platform/short_string.h"

// Sets found_path to the full upper-case path of the first file named
// file_name in the current directory or in a directory of PATH, or empty.
void find_on_path(const short_string<255>& file_name);

// find_on_path over an explicit directory list (";"-separated, DOS form):
// the current directory first, then each entry from left to right. An empty
// entry is the root of the current drive; a trailing ";" adds nothing.
void find_in_dir_list(const short_string<255>& file_name, const short_string<255>& dir_list);

// The full path of a candidate: the current drive put in front when it has
// none, the drive's current directory when it is relative, "." and ".."
// resolved (".." stops at the root), "/" taken as "\", letters a to z upper
// case. REQUIRES: candidate is not empty.
void expand_full_path(const short_string<79>& candidate, short_string<255>& full_path);

// Runs the search for the six programs, announces each one found and
// stores its path in its slot; a path longer than a slot is announced as
// such, explained and not stored, so its prompt asks; the explanation
// stays on the first prompt's screen (keep_screen_once). Pauses 3 seconds
// when PKUNZIP was found.
void discover_tools();

#endif
