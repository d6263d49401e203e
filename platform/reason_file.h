// A one-line answer from a program the screener starts, beside its exit
// code: why SCAN raised its alarm (the signature and the member) or why it
// failed (no database, killed at its time limit). The screener names a
// file in its start directory through VORKELT_REASON_FILE; the stand-in
// appends its lines there; the screener reads the first one into the log
// entry's "Held:" line.
#ifndef VORKELT_PLATFORM_REASON_FILE_H
#define VORKELT_PLATFORM_REASON_FILE_H

#include "platform/short_string.h"

constexpr char reason_file_variable[] = "VORKELT_REASON_FILE";

// Names the file (a DOS path, resolved now) for this process and every
// program it starts. 0, or the DOS error of the resolution.
int reason_file_setup(const char* dos_path);

// Empties it: before each program whose reason is wanted.
void reason_file_clear();

// The first line written since the last clear, cut to 255; empty when none.
void reason_file_read(short_string<255>& reason);

// Removes the file (at the end of the run).
void reason_file_remove();

#endif
