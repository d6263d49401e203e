// Process start for every program of the system.
#ifndef VORKELT_PLATFORM_START_H
#define VORKELT_PLATFORM_START_H

// Must run first in main, before any other platform call. Reads
// VORKELT_DRIVES and the host working directory (drives.h), remembers the
// folder of the running executable (for the default COMSPEC), and makes
// sure the terminal mode is restored on every way out (exit, stops, fatal
// signals). A malformed drive map, a working directory under no drive or a
// working directory whose DOS form breaks the name rules write one line to
// standard error naming the cause and end the process with exit status 1.
void platform_start(int argc, char** argv);

// Folder of the running executable, as a host path without a trailing "/".
const char* executable_folder();

#endif
