// The pieces of text the checks share: a setting as written, where it is
// written, DOS errors and numbers in the operator's words.
#ifndef VORKELT_CHECK_CHECK_WORDS_H
#define VORKELT_CHECK_CHECK_WORDS_H

#include <string>

#include "check/check_state.h"

namespace check {

// The operator's setting in slot s (config_record.h), as written.
std::string setting(const check_state& state, int s);

// "line N of VORKELT.CFG" for slot s.
std::string line_of(int s);

std::string in_quotes(const std::string& text);

// "file not found" for 2 and so on; "error" for a number without words.
const char* error_words(int error);

// True when path begins with a drive letter and a colon.
bool has_drive(const std::string& path);

// 1500000 as "1,500,000".
std::string with_commas(long long n);

}  // namespace check

#endif
