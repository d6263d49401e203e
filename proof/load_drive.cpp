/*
 * Builds a scratch drive for load tests, writes the screener's configuration onto it, runs the
 * screener there and records its console output with arrival times. The load_drive struct carries
 * the shared state: its paths feed both the configuration file and the drive map in the child's
 * environment. A change of destination therefore has to come before the run, and removal after it.
 */
#include "proof/load_drive.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "proof/proof_configuration.h"
#include "proof/proof_drive.h"
#include "testing/started_child.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

const char load_comment[] = "Screened under load by the proof drive.\r\n";

namespace {

// D: is listed only once use_destination_drive has set its folder; C: and T: are in every map.
std::string drive_map(const load_drive& drive) {
  std::map<std::string, std::string> drives = {{"C", drive.c}, {"T", bin_path("tools")}};
  if (!drive.d.empty()) drives["D"] = drive.d;
  return drive_list(drives);
}

}  // namespace

load_drive make_load_drive(const std::string& tag) {
  proof_drive made = make_proof_drive("load-" + tag, load_comment);
  load_drive drive;
  drive.base = made.base;
  drive.c = made.c;
  drive.upload = made.upload;
  drive.clamdb = made.clamdb;
  write_load_configuration(drive);
  return drive;
}

// host_dir must already exist, since mkdir creates just the last level. The destination is set
// before the configuration is rewritten, because the file is made from that field.
void use_destination_drive(load_drive& drive, const std::string& host_dir) {
  drive.d = host_dir;
  mkdir((host_dir + "/FILES").c_str(), 0755);
  drive.destination_dos = "D:\\FILES";
  write_load_configuration(drive);
}

void write_load_configuration(const load_drive& drive) {
  write_file(drive.c + "/BBS/VORKELT.CFG", configuration_text(proof_configuration(drive.destination_dos)));
}

// An empty base, as in a load_drive that was never made, removes nothing.
void remove_load_drive(const load_drive& drive) {
  if (!drive.base.empty()) remove_tree(drive.base);
}

screener_outcome run_load_screener(const load_drive& drive, int timeout_seconds, bool without_leak_check) {
  screener_outcome outcome;
  start_job job;
  job.argv = {bin_path("vorkelt")};
  job.cwd = drive.c + "/BBS";
  // A session of its own: no controlling terminal, so the console is
  // standard output, and the whole group can be killed at the time limit.
  job.new_session = true;
  job.env = screener_environment(drive_map(drive), drive.clamdb);
  if (without_leak_check) job.env.push_back("ASAN_OPTIONS=detect_leaks=0");

  auto started = std::chrono::steady_clock::now();
  auto since_start = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  started_child screener;
  std::string error;
  if (!start_child(screener, job, error)) {
    outcome.out = "cannot start " + job.argv[0];
    return outcome;
  }

  std::string pending;
  while (screener.output >= 0) {
    // The time left is recomputed on every pass, so steady output cannot extend the limit: with a
    // limit of 120 s and 0.5 s gone, 119500 ms remain.
    int left_ms = static_cast<int>((timeout_seconds - since_start()) * 1000);
    if (left_ms <= 0) {
      signal_child(screener, SIGKILL, true);
      screener.out += "\n<killed at the time limit>\n";
      break;
    }
    size_t before = screener.out.size();
    if (read_child_output(screener, left_ms) == 0) continue;
    double now = since_start();
    // Only the newly read bytes are added. A read may end inside a line: "ab\r\ncd" records "ab"
    // and keeps "cd" pending until its newline arrives. Lines completed by the same read share one
    // time, and an unfinished last line appears in out but not in lines.
    pending.append(screener.out, before, std::string::npos);
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      outcome.lines.push_back({line, now});
      pending.erase(0, end + 1);
    }
  }
  child_end end = wait_child(screener);
  outcome.out = screener.out;
  outcome.seconds = since_start();
  // Otherwise exit_code keeps its initial -1, which also marks a failed start.
  if (end.exited) outcome.exit_code = end.exit_code;
  return outcome;
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      struct stat st;
      std::string path = folder + "/" + e->d_name;
      // lstat does not follow links, so a link to a regular file is left out.
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}
