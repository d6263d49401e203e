// SCAN on top of ClamAV: the resident clamd, asked in its own protocol
// (clamd_client.h), when a clamd configuration is set and its settings let
// the daemon's "OK" be trusted, else clamscan, also when the daemon does
// not answer. 0 clean, 1 something found, 2 for every kind of failure, so a
// scanner that could not look never lets an archive through.
// "scan.exe /DATABASE" scans nothing: it prints one line naming the virus
// database, its version and date (and, with clamd configured, the scanner
// the scans will use); 0 when it is no older than VORKELT_MAX_DB_AGE_DAYS,
// 1 when it is, 2 when there is none.
#include <cstdlib>
#include <ctime>

#include "tools/standin/ascii_text.h"
#include "tools/standin/clamd_client.h"
#include "tools/standin/clamd_settings.h"
#include "tools/standin/dos_paths.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/roles.h"
#include "tools/standin/scan_database.h"
#include "tools/standin/standin_settings.h"
#include "tools/standin/tool_run.h"

namespace standin {

namespace {
constexpr int scan_clean = 0;
constexpr int scan_found = 1;
constexpr int scan_error = 2;
constexpr int database_too_old = 1;
constexpr uint64_t most_days = 36500;
// The scanner the lines name when the daemon did the scan.
const char clamd_tool[] = "clamd";
// A daemon's PONG comes at once or not at all.
constexpr int ping_seconds = 10;

// What /DATABASE says of the scanner: nothing without clamd, else which of
// the two the scans will use as things stand.
std::string scanner_in_use() {
  std::string conf = clamd_conf_setting();
  if (conf.empty()) return "";
  clamd_settings settings = read_clamd_settings(conf);
  clamd_fitness fitness = judge_clamd_settings(settings);
  if (!fitness.fit) return "clamscan: " + fitness.problem;
  std::string why;
  if (!ping_clamd(settings, ping_seconds, why)) return "clamscan: clamd does not answer";
  return "clamd (" + conf + ")";
}

int report_database() {
  uint64_t max_days = 0;
  std::string error;
  if (!read_number_setting(max_database_age_variable, default_max_database_age_days, 0, most_days, max_days, error)) {
    report_line("SCAN database: " + error);
    return scan_error;
  }
  scan_database db = read_scan_database(scan_database_location());
  bool too_old = false;
  std::string scanner = db.found ? scanner_in_use() : std::string();
  report_line(describe_scan_database(db, std::time(nullptr), max_days, scanner, too_old));
  if (!db.found) return scan_error;
  return too_old ? database_too_old : scan_clean;
}

// clamscan told to alert where clamd may stay silent. With clamd
// configured it reads the daemon's database, the one /DATABASE names.
host_child_result run_clamscan(const std::string& work, bool for_clamd) {
  host_child_job job;
  job.argv = {"clamscan", "-r", "--no-summary", "--alert-exceeds-max=yes", "--alert-encrypted=yes"};
  std::string db;
  if (for_clamd) {
    db = scan_database_location();
  } else if (const char* setting = std::getenv("VORKELT_CLAMAV_DB")) {
    db = setting;
  }
  if (!db.empty()) {
    job.argv.push_back("-d");
    job.argv.push_back(db);
  }
  job.argv.push_back(work);
  return run_tool_child(job);
}

// The scan by clamd when its settings and its answer allow, else by
// clamscan, with one line saying why; tool names the one whose run it is.
// A malformed VORKELT_TOOL_TIMEOUT leaves clamd unasked: clamscan's run
// then fails on it as every tool's does.
host_child_result run_scanner(const std::string& work, std::string& tool) {
  std::string conf = clamd_conf_setting();
  int timeout_seconds = 0;
  std::string timeout_error;
  if (!conf.empty()) {
    clamd_settings settings = read_clamd_settings(conf);
    clamd_fitness fitness = judge_clamd_settings(settings);
    if (!fitness.fit) {
      report_line(clamd_replaced_line(fitness.problem, fitness.cause));
    } else if (read_tool_timeout(timeout_seconds, timeout_error)) {
      clamd_scan scan = scan_with_clamd(settings, work, timeout_seconds);
      if (!scan.unanswered) {
        tool = clamd_tool;
        if (scan.run.timed_out) report_line(tool + " " + scan.run.error);
        return scan.run;
      }
      report_line(clamd_replaced_line("clamd does not answer", scan.why));
    }
  }
  tool = "clamscan";
  return run_clamscan(work, !conf.empty());
}

}  // namespace

int run_scan_role(int argc, char** argv) {
  if (argc == 2 && equals_ignore_case(argv[1], "/DATABASE")) return report_database();
  std::vector<std::string> targets;
  for (int i = 1; i < argc; ++i) {
    // DOS options ("/NOMEM", "-SUB") have no meaning for ClamAV.
    if (argv[i][0] == '/' || argv[i][0] == '-') continue;
    targets.push_back(argv[i]);
  }
  if (targets.size() != 1) {
    report_line("SCAN: usage: scan WORKDIR\\ [/OPTIONS]");
    return scan_error;
  }
  std::string work, error;
  if (!dos_dir_to_host(targets[0], work, error)) {
    report_line("SCAN: " + error);
    return scan_error;
  }
  std::string tool;
  host_child_result r = run_scanner(work, tool);
  // The operator knows the work directory by its DOS name, so the
  // scanner's lines name it and its members that way.
  std::string host_prefix = work + "/";
  std::string dos_prefix = targets[0];
  if (dos_prefix.empty() || (dos_prefix.back() != '\\' && dos_prefix.back() != '/')) dos_prefix += '\\';
  // clamd's scan names a clean directory itself ("/abs/WORK: OK"), as
  // clamdscan does.
  std::string host_dir = work + ":";
  std::string dos_dir = dos_prefix.substr(0, dos_prefix.size() - 1);
  if (dos_dir.empty() || dos_dir.back() == ':') dos_dir = dos_prefix;
  // The log's reason: the first finding (signature and member), or the
  // scanner's own first error line.
  std::string finding, scanner_error;
  const std::string found_mark = " FOUND";
  for (std::string line : output_lines(r.out)) {
    if (line.compare(0, host_prefix.size(), host_prefix) == 0) {
      std::string rest = line.substr(host_prefix.size());
      size_t colon = rest.find(':');
      for (size_t i = 0; i < rest.size() && i < colon; ++i)
        if (rest[i] == '/') rest[i] = '\\';
      line = dos_prefix + rest;
    } else if (line.compare(0, host_dir.size(), host_dir) == 0) {
      line = dos_dir + line.substr(work.size());
    }
    report_line(line);
    size_t colon = line.rfind(": ");
    if (finding.empty() && colon != std::string::npos && line.size() > found_mark.size() && ends_with(line, found_mark))
      finding = line.substr(colon + 2, line.size() - found_mark.size() - colon - 2) + " in " + line.substr(0, colon);
    if (scanner_error.empty() && (line.find("ERROR") != std::string::npos || line.find("Error") != std::string::npos))
      scanner_error = line;
  }
  if (!r.started || r.timed_out || !r.exited) {
    report_line("SCAN: the scan of " + targets[0] + " did not complete");
    report_reason(!r.started    ? tool + " could not be run: " + r.error
                  : r.timed_out ? tool + (tool == clamd_tool ? " " + r.error : " was stopped at its time limit")
                                : tool + " did not complete (" + r.error + ")");
    return scan_error;
  }
  if (r.exit_code == 0) return scan_clean;
  if (r.exit_code == 1) {
    report_reason(finding.empty() ? std::string("the scanner reports a finding") : "SCAN found " + finding);
    return scan_found;
  }
  report_line("SCAN: the scanner failed (exit code " + std::to_string(r.exit_code) + ")");
  report_reason(scanner_error.empty() ? "exit code " + std::to_string(r.exit_code) : scanner_error);
  return scan_error;
}

}  // namespace standin
