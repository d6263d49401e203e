#include "tools/standin/tool_run.h"

#include "tools/standin/dos_paths.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/standin_settings.h"

namespace standin {

namespace {

// Variables the archivers read as extra options or temporary places; an
// upload's screening must not depend on what the operator's shell holds.
const char* const cleaned_variables[] = {"UNZIP", "UNZIPOPT", "ZIP", "ZIPOPT", "ARJ_SW", "ARCTEMP", "TMPDIR"};

}  // namespace

namespace {

// The report lines and error texts of a finished tool run.
void report_tool_end(const std::string& label, int timeout_seconds, host_child_result& result, bool report) {
  if (!result.started) {
    if (report) report_line(label + " could not be run: " + result.error);
  } else if (result.timed_out) {
    result.error = "did not end within " + std::to_string(timeout_seconds) + " seconds and was stopped";
    if (report) report_line(label + " " + result.error);
  } else if (!result.exited) {
    result.error = "ended by signal " + std::to_string(result.signal);
  }
}

}  // namespace

host_child_result run_tool_child(host_child_job job, int timeout_seconds) {
  host_child_result result;
  if (job.argv.empty()) {
    result.error = "no program given";
    report_line(result.error);
    return result;
  }
  const std::string label = path_base_name(job.argv[0]);
  if (timeout_seconds <= 0 && !read_tool_timeout(timeout_seconds, result.error)) {
    report_line(label + " was not run: " + result.error);
    return result;
  }
  job.timeout_seconds = timeout_seconds;
  for (const char* name : cleaned_variables) job.environment.push_back(name);
  result = run_host_child(job);
  report_tool_end(label, timeout_seconds, result, true);
  return result;
}

void start_tool_child(host_child_job job, tool_child_running& running) {
  running = tool_child_running();
  if (job.argv.empty()) {
    running.early.error = "no program given";
    return;
  }
  running.label = path_base_name(job.argv[0]);
  if (!read_tool_timeout(running.timeout_seconds, running.early.error)) {
    running.not_run = true;
    return;
  }
  job.timeout_seconds = running.timeout_seconds;
  for (const char* name : cleaned_variables) job.environment.push_back(name);
  if (!host_child_start(job, running.child)) running.early = running.child.result;
}

host_child_result finish_tool_child(tool_child_running& running, bool report) {
  if (running.not_run) {
    if (report) report_line(running.label + " was not run: " + running.early.error);
    return running.early;
  }
  if (running.label.empty()) {
    if (report) report_line(running.early.error);
    return running.early;
  }
  host_child_result result = host_child_finish(running.child);
  report_tool_end(running.label, running.timeout_seconds, result, report);
  return result;
}

std::string bare_name_argument(const std::string& name) { return !name.empty() && name[0] == '-' ? "./" + name : name; }

}  // namespace standin
