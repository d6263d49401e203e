// Wildcard directory search, one search at a time like the DOS disk transfer
// area: find_first starts it, find_next continues it.
//
// The pattern is a DOS path (cut to 127) whose last component is an 8.3
// template (dos_name.h wildcard_match). Only names that are valid 8.3 names
// are reported, as stored on the host (case kept); other host names are
// invisible. Ordinary files (read-only ones included) are always reported;
// hidden files, system files and directories only when their bit is in
// `attributes`; volume labels never. Matches come in the order the files
// were created (birth time where the file system keeps it, else the
// modification time), names breaking ties.
#ifndef VORKELT_PLATFORM_DIR_SEARCH_H
#define VORKELT_PLATFORM_DIR_SEARCH_H

#include "platform/short_string.h"

// 0 with the first match in name; 3 when the directory does not exist;
// 18 when nothing matches.
int find_first(const char* pattern, int attributes, short_string<12>& name);

// 0 with the next match in name; 18 when none is left (or no search is on).
int find_next(short_string<12>& name);

#endif
