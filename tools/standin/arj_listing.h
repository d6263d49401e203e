// What arj itself says an archive holds, set against our own header walk:
// its verbose listing with one line per entry ("arj v -+ -ja1 -jv1", no
// comments) and the count on the last line of its test. When the two
// readers differ on the entries, some bytes are read by one of them only.
#ifndef VORKELT_TOOLS_STANDIN_ARJ_LISTING_H
#define VORKELT_TOOLS_STANDIN_ARJ_LISTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/arj_headers.h"

namespace standin {

struct arj_listed_entry {
  std::string line;  // as arj printed it, LF cut
  uint64_t original = 0;
  uint64_t compressed = 0;
};

// The entry lines of the listing: every line after the rule that follows
// the column heads, up to the first empty line or the end. Each begins with
// the version and host (12 columns), then the original and compressed
// sizes right-aligned in 11 columns each, and ends with the entry's name as
// stored. False with reason when there is no rule or a line has another
// shape (arj's own messages about a damaged header, for one).
bool read_arj_listing(const std::string& output, std::vector<arj_listed_entry>& entries, std::string& reason);

// Empty when the listing holds the walk's entries, in order, each line
// ending in the entry's name with the same sizes; else why not, e.g. "arj
// lists 1 entry where its headers hold 2" (names last, shortened).
std::string arj_listing_fault(const formats::arj_walk& walk, const std::vector<arj_listed_entry>& entries);

// The count of "     3 file(s)", the last line of arj t's output that
// has that shape. False when no line has it.
bool read_arj_tested_count(const std::string& output, uint64_t& count);

}  // namespace standin

#endif
