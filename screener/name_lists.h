// The search list and the archive list (screener_state.h) and the one
// wildcard search that fills the search list.
#ifndef VORKELT_SCREENER_NAME_LISTS_H
#define VORKELT_SCREENER_NAME_LISTS_H

#include "platform/short_string.h"

// The most names one search stores: entries [0, 254) of the search list, so
// that entry 254 (cleared) always ends the list.
constexpr int name_list_capacity = 254;

// Fills the search list from entry 0 with the ordinary files (read-only ones
// included) that match pattern. A name equal to the one stored just before
// it is stored empty, which ends the list for every reader. Does not clear
// the list first. Returns true when more files matched than the list holds;
// those are not stored.
bool find_files(const short_string<255>& pattern);

// The same for the waiting archives: uploads held by an earlier run and
// unchanged since (held_uploads.h) are passed over and counted in
// passed_over, and uploads their take would refuse as they stand now
// (pin_judge in upload_pin.h) in refused, so that neither kind takes the
// places of uploads that can be screened.
bool find_waiting_archives(const short_string<255>& pattern, int& passed_over, int& refused);

// Empty entries [0, 255) of their list; entry 255 is not touched.
void clear_search_list();
void clear_archive_list();

// Copies the search list into the archive list up to its first empty entry
// and writes one console line per name: its number from 1 and the name.
void list_archives();

#endif
