#include "screener/name_lists.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/file_attributes.h"
#include "platform/held_uploads.h"
#include "platform/shown_text.h"
#include "platform/upload_pin.h"
#include "screener/screener_state.h"

namespace {

constexpr int cleared_entries = 255;

// Refused at its take if it stays as it is: one link too many, not a plain
// file, a device's name, or changed within the quiet period. Listed, such
// uploads would come back in every pass and could fill all of its places
// for good. A name gone meanwhile keeps its place; its take says so.
bool refused_at_take(const list_name& name) {
  switch (pin_judge(name.c_str())) {
    case pin_device_name:
    case pin_not_regular:
    case pin_linked:
    case pin_too_recent:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool find_files(const short_string<255>& pattern) {
  list_name found_name;
  int i = 0;
  int error = find_first(pattern.c_str(), attr_archive, found_name);
  while (error == 0) {
    if (i >= name_list_capacity) return true;
    if (i > 0 && same_text(found_name, search_list.entries[i - 1])) found_name.clear();
    search_list.entries[i].assign(found_name);
    ++i;
    error = find_next(found_name);
  }
  // Any search error, "no more files" included, just ends the list.
  return false;
}

bool find_waiting_archives(const short_string<255>& pattern, int& passed_over, int& refused) {
  passed_over = 0;
  refused = 0;
  list_name found_name;
  int i = 0;
  int error = find_first(pattern.c_str(), attr_archive, found_name);
  while (error == 0) {
    if (held_unchanged(found_name.c_str())) {
      ++passed_over;
      error = find_next(found_name);
      continue;
    }
    if (refused_at_take(found_name)) {
      ++refused;
      error = find_next(found_name);
      continue;
    }
    if (i >= name_list_capacity) return true;
    if (i > 0 && same_text(found_name, search_list.entries[i - 1])) found_name.clear();
    search_list.entries[i].assign(found_name);
    ++i;
    error = find_next(found_name);
  }
  return false;
}

void clear_search_list() {
  for (int i = 0; i < cleared_entries; ++i) search_list.entries[i].clear();
}

void clear_archive_list() {
  for (int i = 0; i < cleared_entries; ++i) archive_list.entries[i].clear();
}

void list_archives() {
  // The name as found, in its case, but never a byte a terminal acts on:
  // 4 digits and a name of 12 bytes shown at most 48 long.
  char number[16];
  short_string<255> shown;
  short_string<255> listing_line;
  int i = 0;
  while (i < name_list_size && !search_list.entries[i].empty()) {
    archive_list.entries[i].assign(search_list.entries[i]);
    ++i;
    std::snprintf(number, sizeof number, "%d", i);
    show_text(archive_list.entries[i - 1], shown);
    listing_line.assign(number);
    listing_line.append(shown);
    console_write_line(listing_line);
  }
}
