/*
 * Runs the configured scanner on samples with a known answer and judges it by its exit code and
 * output. Both samples are scanned before either is judged, and each result is kept in its own
 * variable. The database check is a separate run that needs no sample, only the scanner's first
 * line of output and its exit code.
 */
#include "check/check_scanner.h"

#include "check/check_archive_runs.h"
#include "check/check_archives.h"
#include "check/check_child.h"
#include "check/check_host_files.h"
#include "check/check_report.h"
#include "check/check_scratch.h"
#include "check/check_tails.h"
#include "check/check_words.h"
#include "tools/standin/clamd_settings.h"

namespace check {

void check_scan(check_state& state, const std::string& scan_host) {
  std::string tail = scan_tail(state.scratch.record);
  empty_work(state);
  write_host_file(state.scratch.work_host + "/CLEAN.COM", sample_data("CLEAN.COM"));
  host_child_result clean = run_check_program(state, scan_host, tail);
  // The work directory is emptied between the samples so that the scanner meets one file at a time
  // and its exit code can be put down to that file.
  empty_work(state);
  write_host_file(state.scratch.work_host + "/EICAR.COM", eicar_test_text());
  host_child_result infected = run_check_program(state, scan_host, tail);
  empty_work(state);
  // SCAN's own line when it scanned with clamscan in clamd's place: the
  // daemon's settings would pass content as clean, or it does not answer.
  const std::string replaced = standin::clamd_replaced_tail;
  size_t from = 0;
  while (from < clean.out.size()) {
    size_t end = clean.out.find('\n', from);
    if (end == std::string::npos) end = clean.out.size();
    std::string line = clean.out.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The size test comes first because the offset is unsigned: for a line shorter than the tail
    // the subtraction would wrap around. It also asks for some text before the tail.
    if (line.size() > replaced.size() && line.compare(line.size() - replaced.size(), replaced.size(), replaced) == 0)
      warn(state, line);
  }
  // The clean file is judged first. A scanner that objects to everything would seem to catch the
  // test file too, so after a failure here the second result is not reported.
  if (!host_child_passed(clean)) {
    bool alarm = clean.exited && clean.exit_code == 1;
    fail(state, std::string(alarm ? "SCAN raised its alarm on a clean file (" : "SCAN failed on a clean file (") +
                    end_and_gist(state, clean) +
                    "): every upload would be held as virus-suspected; if the scanner has no database, run "
                    "freshclam or set VORKELT_CLAMAV_DB to a database file or folder");
    return;
  }
  // A scanner that did not start or did not exit normally has raised no alarm, so it is treated
  // like one that exits with 0. Any other exit code counts as the alarm.
  if (!infected.started || !infected.exited || infected.exit_code == 0) {
    fail(state, "SCAN passed a file carrying the EICAR test string (" + end_and_gist(state, infected) +
                    "): infected uploads would be published; check the scanner's database");
    return;
  }
  ok(state, "SCAN passes a clean file and raises its alarm on the EICAR test file (exit " +
                std::to_string(infected.exit_code) + ")");
}

// The configured SCAN names its database, version and date; a database
// older than VORKELT_MAX_DB_AGE_DAYS still scans, with a warning.
void check_scan_database(check_state& state, const std::string& scan_host) {
  host_child_result r = run_check_program(state, scan_host, " /DATABASE");
  std::string line = r.out.substr(0, r.out.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string lead = "SCAN database: ";
  // The exit code has a meaning only when the first line begins with the lead: 0 is OK, 1 a
  // warning, anything else a failure. Without the lead the result is a warning whatever the code,
  // so a scanner that does not know /DATABASE cannot fail this check.
  bool told = r.exited && line.compare(0, lead.size(), lead) == 0;
  if (told && r.exit_code == 0) {
    ok(state, line);
  } else if (told && r.exit_code == 1) {
    warn(state, line);
  } else if (told) {
    fail(state, line);
  } else {
    warn(state, "SCAN " + setting(state, slot::scan_path) + " does not tell its virus database's version (/DATABASE: " +
                    end_and_gist(state, r) + "): make sure its signatures are kept up to date");
  }
}

}  // namespace check
