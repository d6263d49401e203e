// The stand-ins' settings and the limits an archive must keep within.
//
// The settings are environment variables:
//   VORKELT_TOOL_TIMEOUT     seconds a child may run (default 300, 1..86400)
//   VORKELT_MAX_TOTAL_SIZE   bytes the members may declare in total
//                            (default 1073741824 = 1 GiB)
//   VORKELT_MAX_RATIO        declared total / archive size (default 200;
//                            applied only when the declared total is over
//                            1 MiB, so tiny well-packed archives pass)
//   VORKELT_MAX_MEMBERS      members in one archive (default 10000)
//   VORKELT_CLAMAV_DB        database file or folder for clamscan
//   VORKELT_CLAMD_CONF       ask the clamd this configuration names
// A value that is set must be a plain decimal number in range (the numeric
// ones); anything else is an error that names the variable.
#ifndef VORKELT_TOOLS_STANDIN_SETTINGS_H
#define VORKELT_TOOLS_STANDIN_SETTINGS_H

#include <cstdint>
#include <string>

namespace standin {

struct standin_limits {
  uint64_t max_total_size = 1073741824ull;
  uint64_t max_ratio = 200;
  uint64_t max_members = 10000;
  int tool_timeout_seconds = 300;
};

// Reads all numeric settings. False with error = "VORKELT_MAX_RATIO=abc is
// not a whole number from 1 to ..." style text.
bool read_limits(standin_limits& limits, std::string& error);

// Reads one numeric setting: unset or empty gives fallback; false with an
// error naming the variable when malformed or outside [low, high].
bool read_number_setting(const char* name, uint64_t fallback, uint64_t low, uint64_t high, uint64_t& value,
                         std::string& error);

// VORKELT_TOOL_TIMEOUT alone, as read_limits reads it. False with error
// when it is malformed.
bool read_tool_timeout(int& seconds, std::string& error);

// What an archive declares, gathered by a header walk or a tool's listing.
struct archive_facts {
  uint64_t members = 0;
  uint64_t total_original = 0;  // sum of declared original sizes
  uint64_t archive_size = 0;    // bytes of the archive file
};

// 1 MiB: below this declared total the ratio limit is not applied.
constexpr uint64_t ratio_floor_bytes = 1048576ull;

// True when the facts keep within the limits; else false and reason, e.g.
// "FOO.ZIP declares 12000 members, more than VORKELT_MAX_MEMBERS=10000".
bool check_limits(const archive_facts& facts, const standin_limits& limits, const std::string& shown_name,
                  std::string& reason);

}  // namespace standin

#endif
