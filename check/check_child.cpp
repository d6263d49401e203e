/*
 * Runs one program on a command tail and puts its end and its last words into text for a report
 * line. run_check_program fills in the job and loads the captured output into the result;
 * end_and_gist later combines describe_end with output_gist. The runs share one capture path, so
 * the output is read straight after each run.
 */
#include "check/check_child.h"

#include <vector>

#include "check/check_host_files.h"
#include "check/check_tails.h"

namespace check {

host_child_result run_check_program(const check_state& state, const std::string& program_host,
                                    const std::string& tail) {
  host_child_job job;
  job.argv.push_back(program_host);
  // The cut comes before the split, so a word that crosses the limit arrives shortened.
  for (const std::string& word : split_tail(tail.substr(0, dos_tail_limit))) job.argv.push_back(word);
  job.cwd = state.scratch.upload_host;
  job.stdout_mode = host_output_file;
  job.stderr_mode = host_output_merge;
  job.output_path = state.scratch.capture_host;
  job.environment = state.scratch.env;
  job.whole_environment = true;
  job.timeout_seconds = state.child_limit;
  host_child_result result = run_host_child(job);
  // Without a start, the capture file may still hold an earlier run's output.
  if (result.started) result.out = read_host_file(state.scratch.capture_host);
  return result;
}

std::string output_gist(const std::string& output, int count) {
  std::vector<std::string> lines;
  std::string line;
  // The added newline flushes a last line that has none.
  for (char c : output + "\n") {
    if (c == '\n' || c == '\r') {
      size_t end = line.find_last_not_of(" \t");
      if (end != std::string::npos) lines.push_back(line.substr(0, end + 1));
      line.clear();
    } else if (static_cast<unsigned char>(c) >= 32 || c == '\t') {
      line.push_back(c);
    }
  }
  std::string gist;
  // Five lines with a count of 2 start at index 3; the comparison keeps the unsigned subtraction
  // from wrapping.
  size_t first = lines.size() > static_cast<size_t>(count) ? lines.size() - count : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    if (!gist.empty()) gist += " / ";
    gist += lines[i];
  }
  // 197 characters and three dots make 200.
  if (gist.size() > 200) gist = gist.substr(0, 197) + "...";
  return gist;
}

// Each field is consulted only once the earlier tests have shown that it applies.
std::string describe_end(const host_child_result& result, int timeout_seconds) {
  if (!result.started) return "could not be started: " + result.error;
  if (result.timed_out) return "did not end within " + std::to_string(timeout_seconds) + " seconds";
  if (!result.exited) return "killed by signal " + std::to_string(result.signal);
  return "exit " + std::to_string(result.exit_code);
}

std::string end_and_gist(const check_state& state, const host_child_result& result, const std::string& report_host) {
  std::string text = describe_end(result, state.child_limit);
  std::string said = output_gist(result.out);
  if (!report_host.empty()) {
    std::string reported = output_gist(read_host_file(report_host));
    if (!reported.empty()) said = said.empty() ? reported : reported + " / " + said;
  }
  if (!said.empty()) text += ": " + said;
  return text;
}

}  // namespace check
