// Running an outside program for the screener.
#ifndef VORKELT_SCREENER_RUN_PROGRAM_H
#define VORKELT_SCREENER_RUN_PROGRAM_H

#include "platform/short_string.h"

// Starts the program and waits for its end. Only the first 79 characters of
// the path and the first 126 of the tail are passed on. Returns the program
// result: low byte the exit code, high byte the termination kind.
int run_program(const short_string<255>& program_path, const short_string<255>& command_tail);

// The same for the command interpreter as COMSPEC gives it (empty: the
// layer's default, process.h).
int run_command_interpreter(const short_string<255>& comspec, const short_string<255>& command_tail);

#endif
