// The command tails the screener would hand to the programs: built with the
// screener's own code, their fragments and their lengths checked.
#ifndef VORKELT_CHECK_CHECK_TAILS_H
#define VORKELT_CHECK_CHECK_TAILS_H

#include <cstddef>
#include <string>
#include <vector>

#include "check/check_state.h"
#include "platform/short_string.h"

namespace check {

// The longest command tail DOS hands to a program; the screener cuts there.
constexpr size_t dos_tail_limit = 126;

short_string<255> text_of(const std::string& s);
std::string string_of(const short_string<255>& t);

// Gives the screener's own tail builders (screener_state.h) this record and
// start directory to build from.
void set_screener_view(const configuration_record& record, const std::string& start);

// The screener's SCAN tail: " ", the work path, "\", the options.
std::string scan_tail(const configuration_record& record);

// A command tail split on blanks and tabs, as the screener passes it.
std::vector<std::string> split_tail(const std::string& tail);

// The extraction masks, the SCAN options and the ARJ extract command.
void check_fragments(check_state& state);
// Leaves the screener's view on the operator's configuration.
void check_tail_lengths(check_state& state);

}  // namespace check

#endif
