/*
 * Runs a command-line tool as a child process and turns the outcome into texts an operator can
 * read. The time limit is settled first, then the variables to drop are added to the caller's copy
 * of the job, and only then does run_host_child start it. Start failures and timeouts go to the
 * report as well as into the result.
 */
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

host_child_result run_tool_child(host_child_job job, int timeout_seconds) {
  host_child_result result;
  if (job.argv.empty()) {
    result.error = "no program given";
    report_line(result.error);
    return result;
  }
  const std::string label = path_base_name(job.argv[0]);
  // A positive argument wins; otherwise read_tool_timeout fills timeout_seconds, which the timeout
  // message below then quotes.
  if (timeout_seconds <= 0 && !read_tool_timeout(timeout_seconds, result.error)) {
    report_line(label + " was not run: " + result.error);
    return result;
  }
  job.timeout_seconds = timeout_seconds;
  for (const char* name : cleaned_variables) job.environment.push_back(name);
  result = run_host_child(job);
  if (!result.started) {
    report_line(label + " could not be run: " + result.error);
  } else if (result.timed_out) {
    result.error = "did not end within " + std::to_string(timeout_seconds) + " seconds and was stopped";
    report_line(label + " " + result.error);
  } else if (!result.exited) {
    // No report line here: the caller learns of the signal from the result alone.
    result.error = "ended by signal " + std::to_string(result.signal);
  }
  return result;
}

// "-x.zip" becomes "./-x.zip"; the empty test must come before name[0] is looked at.
std::string bare_name_argument(const std::string& name) { return !name.empty() && name[0] == '-' ? "./" + name : name; }

}  // namespace standin
