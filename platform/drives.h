// Drives, current directories and directory services.
//
// VORKELT_DRIVES maps letters onto host directories: "C=/;D=/srv/files"
// (letter "=" absolute host directory, ";" between entries). Unset or empty
// means "C=/". Letters not listed do not exist. Drive numbers: 1 = A.
// At start the current drive is the one whose host directory is the longest
// prefix of the host working directory; its current directory is the rest.
// Other drives start at their roots. The host working directory always
// follows the current directory of the current drive, so children inherit it.
#ifndef VORKELT_PLATFORM_DRIVES_H
#define VORKELT_PLATFORM_DRIVES_H

#include "platform/short_string.h"

// Parses VORKELT_DRIVES and sets the current drive and directories; called
// by platform_start. On failure writes a line naming the variable (or the
// working directory) and the bad entry to standard error, exit status 1.
void start_drives();

int current_drive();
bool drive_exists(int drive);

// The current directory of a drive in DOS form: "C:\BBS", or "C:\" at the
// root. Empty for a drive that does not exist.
void get_current_dir(int drive, short_string<255>& dos_dir);

// Changes directory, as DOS function 3Bh with the drive switch of the
// Conventions: the name is cut to 127 characters; an empty name does
// nothing and succeeds; "X:" alone switches to drive X; "X:path" switches
// drive X to path and makes X current. Returns 0, 3 (path not found, also
// for a missing drive or a file where a directory is expected).
int change_dir(const char* dos_path);

// Makes `drive` (1 = A) the current drive without changing its directory.
// Returns 0, or 3 when the drive does not exist.
int select_drive(int drive);

// Creates a directory (name cut to 127) that only this program's user can
// reach (mode 0700): the work and spares directories stand where uploaders
// can write. 0, 3 (parent missing), 5 (exists, as a file or directory, or
// denied). A link under the name is never followed.
int make_dir(const char* dos_path);

// Removes an empty directory (name cut to 127). 0, 3 (missing), 5 (not
// empty, current directory of a drive, read-only, denied). A directory that
// still holds anything, hidden or not, is not empty.
int remove_dir(const char* dos_path);

// Free bytes on the drive's host file system (statvfs f_bavail * f_frsize),
// clamped to 2,147,483,647; -1 for a drive number that names no mapped drive
// (0 or below, above 26, or a letter not listed).
long disk_free(int drive);

// For tests of the free-space threshold: when set to a value >= 0, disk_free
// returns it for every mapped drive. Negative (the default) switches it off.
void set_disk_free_override(long bytes);

#endif
