// The drive table behind the DOS paths: the layer's own, read and set up
// only by host_path_posix.cpp and drives_posix.cpp (and by the fuzzers,
// which map drives without a start). Programs and stand-ins go through
// host_path.h and drives.h.
#ifndef VORKELT_PLATFORM_DRIVE_TABLE_H
#define VORKELT_PLATFORM_DRIVE_TABLE_H

#include <string>

// The drive table: drive 1 = A to 26 = Z. Kept in host_path_posix.cpp, set
// up by start_drives. root and current are canonical absolute host paths
// without a trailing "/" (except "/"); current lies under root.
struct drive_entry {
  bool mapped = false;
  std::string root;
  std::string current;
};
struct drive_table {
  drive_entry drives[27];
  int current_drive = 0;
};
drive_table& the_drive_table();

// The DOS form of a host path under a given drive's root: "C:\DIR\NAME",
// "C:\" for the root itself. REQUIRES: host_path lies under the root.
std::string dos_form_under(int drive, const std::string& host_path);

#endif
