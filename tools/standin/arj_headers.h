// A walk over ARJ headers: what the archive declares (for the limits), the
// archive comment (to read a re-comment back), and whether the header chain
// holds together up to the end mark.
#ifndef VORKELT_TOOLS_STANDIN_ARJ_HEADERS_H
#define VORKELT_TOOLS_STANDIN_ARJ_HEADERS_H

#include <cstdint>
#include <string>
#include <vector>

struct arj_walk {
  uint64_t members = 0;
  uint64_t total_original = 0;
  bool any_garbled = false;  // password-encrypted members
  std::string archive_comment;
  std::vector<std::string> names;
};

// False with a reason naming shown_name when a header is cut short, its CRC
// is wrong, a member's data runs past the end, or the end mark is missing.
bool walk_arj_headers(const std::vector<unsigned char>& bytes, const std::string& shown_name, arj_walk& walk,
                      std::string& reason);

#endif
