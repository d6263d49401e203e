// DOS paths to host paths and back. For the platform layer itself and for
// the stand-ins in tools/; the programs never see a host path.
#ifndef VORKELT_PLATFORM_HOST_PATH_H
#define VORKELT_PLATFORM_HOST_PATH_H

#include <string>

enum path_purpose {
  path_existing,  // every component must exist
  path_new_last,  // the last component may be missing (create, make dir)
};

// Resolves a DOS path to a host path. Rules:
// - the text is cut to `bound` characters first (79 for files, 127 for
//   directories; 0 means no cut);
// - "\" and "/" both separate; "X:" at the start selects drive X (either
//   case), which must be mapped, else error 3;
// - a path without a leading separator is relative to that drive's current
//   directory; "." and ".." are resolved and never climb above the drive's
//   root; trailing dots and blanks of each component are dropped;
// - each existing component is matched exactly first, else
//   case-insensitively (ASCII; when several host names differ only in case
//   and none matches exactly, the first in byte order); a missing last
//   component (path_new_last) keeps the case as given;
// - a component with an illegal character (dos_name.h) names nothing.
// Errors come from the walk: 3 when a directory component is missing, is
// not a directory or is illegal; 2 when the last component is missing or
// illegal (path_existing), or illegal (path_new_last). An empty text
// resolves to the current directory of the current drive.
// On success host_path is absolute, without a trailing "/" except for "/".
int resolve_dos_path(const char* dos_path, int bound, path_purpose purpose, std::string& host_path);

// The DOS form "C:\DIR\NAME" of an absolute host path, through the drive
// whose host directory is the longest prefix of it; false when no drive
// holds it. The names keep their host case.
bool host_to_dos(const std::string& host_path, std::string& dos_path);

// Host path of a drive's current directory; drive 1 = A. Empty when the
// drive is not mapped.
std::string host_current_dir(int drive);

#endif
