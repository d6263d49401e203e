// Emptying the work directory of the ordinary files the search reports.
#ifndef VORKELT_SCREENER_WORK_CLEANER_H
#define VORKELT_SCREENER_WORK_CLEANER_H

// Deletes every ordinary file (read-only ones included, which fails) in
// target_dir\work_dir_name, writing "Deleting:" and the path for each;
// hidden and system files and subdirectories stay. Works in passes until a
// search finds nothing, so more members than the search list holds are all
// deleted. Overwrites the search list. A failed deletion is an I/O failure
// stop.
void clean_work_directory();

#endif
