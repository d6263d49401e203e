// Host files that the wildcard search (dir_search.h) never reports, because
// their names are not valid 8.3 names: no DOS program sees them, so they
// wait untouched. Told to the operator so that they are not waiting unseen.
#ifndef VORKELT_PLATFORM_UNSHOWN_FILES_H
#define VORKELT_PLATFORM_UNSHOWN_FILES_H

#include "platform/short_string.h"

// Room for the names of unshown_files; the caller adds its own words.
constexpr int unshown_names_bound = 160;

struct unshown_files {
  int count = 0;  // every such file
  int named = 0;  // how many of them names holds
  // The first names in byte order, each in double quotes with a quote, a
  // backslash and every byte outside printable ASCII written as \xNN,
  // joined by ", "; as many as fit in the bound.
  short_string<unshown_names_bound> names;
};

// Looks at the regular files directly in the directory named by dos_dir
// (cut to 127) whose names are not valid 8.3 names and end, compared
// without case and with their trailing dots and blanks ignored, with one of
// the extension_count extensions given (each with its dot: ".zip"). 0, or
// 3 when the directory does not exist (found is then empty).
int find_unshown_files(const char* dos_dir, const char* const* extensions, int extension_count, unshown_files& found);

#endif
