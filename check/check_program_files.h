// The configured programs as files: each set, a full DOS path, an
// existing executable; and where the operator finds the stand-in to point
// a setting at.
#ifndef VORKELT_CHECK_CHECK_PROGRAM_FILES_H
#define VORKELT_CHECK_CHECK_PROGRAM_FILES_H

#include <string>

#include "check/check_state.h"

namespace check {

// "the stand-in C:\...\PKUNZIP.EXE" for the installed (or built) stand-in
// file_name, in DOS form when a drive reaches it.
std::string stand_in_hint(const char* file_name);

// Checks that the program in program_slot exists as a program file; host
// is set when it does. An empty optional one is an OK line saying what is
// then skipped.
bool check_program_file(check_state& state, int program_slot, const char* label, bool required, const char* stand_in,
                        const char* skipped, std::string& host);

}  // namespace check

#endif
