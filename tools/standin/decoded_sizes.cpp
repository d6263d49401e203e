/*
 * Turns the sizes that archive members declare into limits on a tool run, then judges what the run
 * produced. For extraction, declare_member gathers the sizes, which must be complete before
 * bound_decoding copies them into the job; the two checks for afterwards print a report line on a
 * mismatch. For a test, decoded_stream_fault sets its own limits, runs the tool and returns the
 * fault as text.
 */
#include "tools/standin/decoded_sizes.h"

#include <sys/stat.h>

#include <algorithm>

#include "tools/standin/report_lines.h"
#include "tools/standin/tool_run.h"
#include "tools/standin/upload_text.h"

namespace standin {

void declare_member(declared_sizes& sizes, uint64_t original) {
  sizes.total += original;
  sizes.largest = std::max(sizes.largest, original);
}

void bound_decoding(host_child_job& job, const declared_sizes& sizes, const std::string& folder) {
  job.file_size_limit = sizes.largest + decoded_file_margin;
  job.watch_folder = folder;
  job.watch_limit = sizes.total + decoded_total_margin;
}

bool report_wrote_too_much(const host_child_result& r, const declared_sizes& sizes, const std::string& prefix,
                           const std::string& shown, const std::string& tool) {
  if (!r.wrote_too_much) return false;
  report_line(prefix + tool + " wrote more than the " + std::to_string(sizes.total) + " bytes the members of " + shown +
              " it decoded declare, and was stopped");
  return true;
}

bool check_written_size(const std::string& prefix, const std::string& shown, const std::string& stored_name,
                        const std::string& written_host, uint64_t declared) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link is measured by itself, not by its target. The
  // second call below tells a wrong length from a file that cannot be looked at.
  if (lstat(written_host.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == declared) return true;
  std::string written = lstat(written_host.c_str(), &st) == 0 ? std::to_string(st.st_size) : std::string("unknown");
  report_line(prefix + shown + ": member " + shortened_upload_text(stored_name) + " decodes to " + written +
              " bytes where its headers declare " + std::to_string(declared));
  return false;
}

std::string decoded_stream_fault(host_child_job job, uint64_t declared_total, const std::string& shown,
                                 const std::string& tool, uint64_t tool_bytes) {
  job.stdout_mode = host_output_capture;
  job.stderr_mode = host_output_discard;
  job.capture_limit = 0;
  uint64_t expected = declared_total + tool_bytes;
  // Zero is "no bound": an archive that declares nothing may still print
  // a byte, and that byte is the fault.
  job.output_limit = std::max<uint64_t>(expected, 1);
  // Its output goes to the pipe: a file it writes is none of its work.
  job.file_size_limit = decoded_file_margin;
  host_child_result r = run_tool_child(job);
  const std::string declared = std::to_string(declared_total) + " bytes their headers declare";
  // The count is compared as well as the flag: with nothing expected the limit is 1, so a single
  // byte may not trip it but still exceeds the expected 0.
  if (r.output_too_long || r.out_bytes > expected) return shown + ": its members decode to more than the " + declared;
  if (r.wrote_too_much) return shown + ": " + tool + " wrote files while it decoded its members, and was stopped";
  if (!r.started || r.timed_out) return shown + ": " + tool + " could not decode its members";
  if (!host_child_passed(r))
    return shown + ": " + tool + " could not decode its members (" + describe_host_child_end(r, job.timeout_seconds) +
           ")";
  if (r.out_bytes != expected) {
    // Only short streams get here. With 3000 declared and 2 tool bytes, 2502 received reports
    // 2500; fewer than 2 received reports 0 instead of wrapping round.
    uint64_t data = r.out_bytes > tool_bytes ? r.out_bytes - tool_bytes : 0;
    return shown + ": its members decode to " + std::to_string(data) + " bytes where their headers declare " +
           std::to_string(declared_total);
  }
  return std::string();
}

}  // namespace standin
