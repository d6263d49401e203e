// What a tool's decoding may write. A member's headers declare its size,
// but only its data says what it decodes to, and a stream of a few hundred
// bytes can decode to gigabytes whatever the headers say. So the limits
// bound what a tool run writes, from what the members of that run declare,
// and a member that decodes to any other length than declared holds the
// archive. Every role's extraction and every test that decodes through a
// tool takes its bounds and its verdict from here.
#ifndef VORKELT_TOOLS_STANDIN_DECODED_SIZES_H
#define VORKELT_TOOLS_STANDIN_DECODED_SIZES_H

#include <cstdint>
#include <string>

#include "platform/host_child.h"

namespace standin {

// Above the largest member a run declares, for any one file it writes: a
// member that decodes past its size is stopped within one of the tools'
// output blocks (unzip writes 32 KiB at a time), and the size check after
// the run, not the limit, is what names it.
constexpr uint64_t decoded_file_margin = 65536;
// Above the run's declared total, for everything it writes: room for the
// tools' own block rounding across members, and still nothing a work disk
// notices.
constexpr uint64_t decoded_total_margin = 1048576;

// The declared sizes of the members one tool run decodes.
struct declared_sizes {
  uint64_t total = 0;
  uint64_t largest = 0;
};
void declare_member(declared_sizes& sizes, uint64_t original);

// Bounds job, a tool that writes into folder: no file past the largest
// declared size plus decoded_file_margin, the folder no fuller than the
// declared total plus decoded_total_margin.
void bound_decoding(host_child_job& job, const declared_sizes& sizes, const std::string& folder);

// True, with the report line "<prefix><tool> wrote more than the N bytes
// the members of <shown> it decoded declare, and was stopped", when r
// stopped at a bound.
bool report_wrote_too_much(const host_child_result& r, const declared_sizes& sizes, const std::string& prefix,
                           const std::string& shown, const std::string& tool);

// The file a member was written to, against its declared size. False, with
// the report line "<prefix><shown>: member <name> decodes to N bytes where
// its headers declare M", when they differ or the file cannot be looked at.
bool check_written_size(const std::string& prefix, const std::string& shown, const std::string& stored_name,
                        const std::string& written_host, uint64_t declared);

// A test's decoding: job is the tool writing every member's decoded bytes
// to its standard output, which is counted, not kept, and the tool stopped
// as soon as more than declared_total bytes came. Empty when the members
// decode to exactly their declared total; else why not ("FOO.ZIP: its
// members decode to more than the 200 bytes their headers declare").
// tool_bytes: what the tool itself adds to the stream (arc p ends each
// member with a form feed), counted and never taken for data.
std::string decoded_stream_fault(host_child_job job, uint64_t declared_total, const std::string& shown,
                                 const std::string& tool, uint64_t tool_bytes = 0);

}  // namespace standin

#endif
