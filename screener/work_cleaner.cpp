/*
 * Empties the work directory by repeating a search and deleting what it lists. Each pass clears
 * the shared search list, refills it through find_files and deletes the entries up to the first
 * empty one or the end of the list. A search that lists nothing ends the loop.
 */
#include "screener/work_cleaner.h"

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "screener/name_lists.h"
#include "screener/screener_state.h"

namespace {
const char deleting_lead[] = "Deleting:";
const char all_files[] = "\\*.*";
}  // namespace

void clean_work_directory() {
  const config_value& target_dir = config.slots[slot::target_dir];
  const config_value& work_dir_name = config.slots[slot::work_dir_name];
  short_string<255> work_pattern;
  work_pattern.assign(target_dir);
  work_pattern.append("\\");
  work_pattern.append(work_dir_name);
  work_pattern.append(all_files);

  short_string<255> member_path;
  short_string<255> console_line;
  for (;;) {
    clear_search_list();
    find_files(work_pattern);
    if (search_list.entries[0].empty()) return;
    for (int i = 0; i < name_list_size && !search_list.entries[i].empty(); ++i) {
      member_path.assign(target_dir);
      member_path.append("\\");
      member_path.append(work_dir_name);
      member_path.append("\\");
      member_path.append(search_list.entries[i]);
      console_line.assign(deleting_lead);
      console_line.append(member_path);
      console_write_line(console_line);
      int error = delete_file(member_path.c_str());
      // The stop also keeps the loop finite: a file that could not be deleted would be found again
      // by every later pass.
      if (error != dos_ok) io_failure_stop(error);
    }
  }
}
