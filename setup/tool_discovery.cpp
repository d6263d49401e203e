/*
 * Looks for the six outside programs and puts the paths it finds into the configuration slots. For
 * each table row the current directory is tried first, then the PATH entries from left to right;
 * the first hit is expanded to a full path in the shared found_path. Discovery reads found_path
 * straight after each search, since the next one overwrites it.
 */
#include "setup/tool_discovery.h"

#include "config/config_record.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_attributes.h"
#include "setup/setup_state.h"

namespace {

const char path_variable[] = "PATH";
const char inserting_suffix[] = " inserting...";
const char not_inserting_suffix[] = ", NOT inserting...";

struct search_row {
  const char* file_name;
  const char* message_prefix;
  int slot;
};

const search_row search_table[] = {
    {"pkzip.exe", "PKZIP found at ", slot::pkzip_path}, {"pak.exe", "PAK found at ", slot::pak_path},
    {"lha.exe", "LHA found at ", slot::lha_path},       {"scan.exe", "SCAN found at ", slot::scan_path},
    {"arj.exe", "ARJ found at ", slot::arj_path},       {"pkunzip.exe", "PKUNZIP found at ", slot::pkunzip_path},
};
// This must stay the index of the pkunzip.exe row, as the pause at the end of discovery depends on
// it.
constexpr int pkunzip_row = 5;
constexpr int discovery_pause_ms = 3000;

// A directory of that name, or a volume label, is no program.
bool is_program_file(const short_string<79>& candidate) {
  int attributes = 0;
  // Failing to get the attributes counts as not found, so the search simply moves on.
  if (get_attributes(candidate.c_str(), attributes) != 0) return false;
  return (attributes & (attr_directory | attr_volume)) == 0;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Works in two steps: it first builds an absolute path without its drive, then copies that over
// one component at a time. With C:\BBS current, "SUB\..\arj.exe" becomes "\BBS\SUB\..\arj.exe" and
// then "C:\BBS\ARJ.EXE".
void expand_full_path(const short_string<79>& candidate, short_string<255>& full_path) {
  char drive_letter;
  int rest_start;
  if (candidate.length >= 2 && candidate[1] == ':') {
    drive_letter = upper_ascii(candidate[0]);
    rest_start = 2;
  } else {
    // Drives are numbered from 1, so drive 3 gives "C".
    drive_letter = static_cast<char>('A' + current_drive() - 1);
    rest_start = 0;
  }

  // The absolute path on the drive, before "." and ".." are resolved.
  short_string<255> absolute;
  // A drive letter alone does not make a path absolute: "D:arj.exe" starts from the current
  // directory of D:.
  if (rest_start >= candidate.length || !is_separator(candidate[rest_start])) {
    short_string<255> drive_dir;
    if (drive_letter >= 'A' && drive_letter <= 'Z') get_current_dir(drive_letter - 'A' + 1, drive_dir);
    if (drive_dir.length > 2)
      drive_dir.drop_front(2);  // "C:" goes, "\BBS" stays
    else
      drive_dir.assign("\\");
    absolute.assign(drive_dir);
    // A root already ends in "\", so one is added only after a folder such as "\BBS".
    if (!is_separator(absolute[absolute.length - 1])) absolute.append_char('\\');
  }
  absolute.append(candidate.text + rest_start, candidate.length - rest_start);

  // Component by component into the result; ".." never climbs above "\".
  full_path.clear();
  full_path.append_char(drive_letter);
  full_path.append_char(':');
  const int root_length = full_path.length;  // the "\" after the drive follows
  int i = 0;
  while (i < absolute.length) {
    while (i < absolute.length && is_separator(absolute[i])) ++i;
    int start = i;
    while (i < absolute.length && !is_separator(absolute[i])) ++i;
    int length = i - start;
    // Only separators were left, so the path is finished.
    if (length == 0) break;
    const char* component = absolute.text + start;
    if (length == 1 && component[0] == '.') continue;
    if (length == 2 && component[0] == '.' && component[1] == '.') {
      // With "C:\BBS\SUB" the loop stops at 7, behind the second "\", and the step below makes it
      // 6, leaving "C:\BBS". With only "C:" there is nothing to drop.
      int cut_at = full_path.length;
      while (cut_at > root_length && full_path[cut_at - 1] != '\\') --cut_at;
      if (cut_at > root_length) --cut_at;  // the "\" in front of the dropped component
      full_path.cut(cut_at);
      continue;
    }
    full_path.append_char('\\');
    full_path.append(component, length);
  }
  // When no component is left, "C:" alone would not name the root, so it gets its "\" back.
  if (full_path.length == root_length) full_path.append_char('\\');
  for (int k = 0; k < full_path.length; ++k) full_path.text[k] = upper_ascii(full_path.text[k]);
}

void find_in_dir_list(const short_string<255>& file_name, const short_string<255>& dir_list) {
  found_path.clear();
  short_string<79> candidate;
  candidate.assign(file_name);
  // The bare name is tried first, which means the current directory.
  bool found = is_program_file(candidate);

  int position = 0;
  while (!found && position < dir_list.length) {
    int end = position;
    while (end < dir_list.length && dir_list[end] != ';') ++end;
    const char* entry = dir_list.text + position;
    int entry_length = end - position;
    // For "A;B;" the position after "B" is 4, the length of the list, so the loop ends without an
    // empty entry.
    position = end + 1;  // past the ";", so a trailing one ends the list

    candidate.assign(entry, entry_length);
    // An entry such as "D:" gets no "\", so it stands for the current directory of that drive and
    // not for its root.
    if (entry_length == 0 || (entry[entry_length - 1] != ':' && entry[entry_length - 1] != '\\'))
      candidate.append_char('\\');
    candidate.append(file_name);
    found = is_program_file(candidate);
  }
  // The test for an empty candidate keeps the precondition of expand_full_path.
  if (!found || candidate.empty()) return;
  expand_full_path(candidate, found_path);
}

void find_on_path(const short_string<255>& file_name) {
  short_string<255> dir_list;
  read_environment(path_variable, dir_list);  // unset: empty, only the current directory
  find_in_dir_list(file_name, dir_list);
}

void discover_tools() {
  bool pkunzip_found = false;
  for (int row = 0; row < 6; ++row) {
    short_string<255> file_name;
    file_name.assign(search_table[row].file_name);
    find_on_path(file_name);
    if (found_path.empty()) continue;
    // Set before the length check, so a PKUNZIP path too long to store still brings the pause, and
    // with it time to read the explanation.
    if (row == pkunzip_row) pkunzip_found = true;

    short_string<255> line;
    line.assign(search_table[row].message_prefix);
    line.append(found_path);
    // The whole path is measured, drive included: "C:\TOOLS\PKUNZIP.EXE" has 20 characters and
    // fits.
    if (found_path.length > config_value_bound) {
      line.append(not_inserting_suffix);
      console_write_line(line);
      console_write_line(too_long_explanation);
      // Kept for the first prompt's screen: cleared there, it would be gone
      // before anyone read it whenever no PKUNZIP pause came first.
      keep_screen_once = true;
      continue;
    }
    line.append(inserting_suffix);
    console_write_line(line);
    config.slots[search_table[row].slot].assign(found_path);
  }
  if (pkunzip_found) console_pause(discovery_pause_ms);
}
