#include "proof/bench/bench.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host_child.h"
#include "testing/started_child.h"

using namespace test_support;

namespace {

// VmHWM and RssAnon of a running process; false once it has ended.
bool read_memory(pid_t pid, long& high_water_kib, long& anonymous_kib) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool found = false;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      high_water_kib = std::atol(line.c_str() + 6);
      found = true;
    }
    if (line.rfind("RssAnon:", 0) == 0) anonymous_kib = std::atol(line.c_str() + 8);
  }
  return found;
}

// Starts argv in cwd with the environment changes and waits; output goes
// to output_path.
run_result run(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
               const std::string& output_path, bool sample_memory) {
  run_result result;
  start_job job;
  job.argv = argv;
  job.cwd = cwd;
  job.env = env;
  job.output = child_output_file;
  job.output_path = output_path;
  // No controlling terminal: the screener's console is then its standard
  // output, as it is for a batch job.
  job.new_session = true;

  auto start = std::chrono::steady_clock::now();
  started_child child;
  std::string error;
  if (!start_child(child, job, error)) fail("cannot start " + argv[0] + ": " + error);

  rusage usage{};
  child_end end;
  if (!sample_memory) {
    end = wait_child(child, &usage);
  } else {
    while (!child_has_ended(child, end, &usage)) {
      long high_water = 0, anonymous = 0;
      if (read_memory(child.pid, high_water, anonymous)) {
        result.own_peak_kib = std::max(result.own_peak_kib, high_water);
        result.anon_peak_kib = std::max(result.anon_peak_kib, anonymous);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = end.wait_status;
  result.passed = end.exited && end.exit_code == 0;
  result.tree_peak_kib = usage.ru_maxrss;
  return result;
}

void check_outcome(const char* who, const run_result& r, const fs::path& drive, int n, const fs::path& output) {
  bool ended = r.passed;
  size_t moved = count_files(drive / "FILES");
  size_t left = count_files(drive / "UPLOAD");
  size_t taken = std::string(who) == "screener" ? size_t(std::min(n, one_pass)) : size_t(n);
  if (!ended || moved != taken || left != size_t(n) - taken) {
    std::ifstream f(output);
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    if (text.size() > 3000) text = text.substr(text.size() - 3000);
    fail(std::string(who) + " run of " + std::to_string(n) + " archives went wrong (status " +
         std::to_string(r.status) + ", " + std::to_string(moved) + " moved, " + std::to_string(left) +
         " left); its output ends:\n" + text);
  }
}

}  // namespace

run_result screener_run(const bench_setup& s, const options& o, int n, bool sample_memory) {
  lay_out(s.drive, s.uploads, n);
  fs::copy_file(s.command, s.drive / "TOOLS" / "COMMAND.COM");
  fs::permissions(s.drive / "TOOLS" / "COMMAND.COM", fs::perms(0755));
  write_configuration(s.drive);
  std::vector<std::string> env = {"VORKELT_DRIVES=C=" + s.drive.string() + ";T=" + s.tools,
                                   "VORKELT_CLAMAV_DB=" + s.db.string(), "VORKELT_CLAMD_CONF",
                                   "COMSPEC=C:\\TOOLS\\COMMAND.COM"};
  fs::path output = s.base / "screener.out";
  run_result r = run({o.bin + "/vorkelt"}, (s.drive / "BBS").string(), env, output.string(), sample_memory);
  check_outcome("screener", r, s.drive, n, output);
  return r;
}

run_result loop_run(const bench_setup& s, const options& o, int n) {
  lay_out(s.drive, s.uploads, n);
  fs::path output = s.base / "loop.out";
  run_result r = run({"bash", o.loop, (s.drive / "UPLOAD").string(), (s.drive / "FILES").string(),
                      (s.drive / "BBS" / "VORKELT.LOG").string(), (s.drive / "BBS" / "COMMENT.TXT").string(),
                      s.db.string()},
                     (s.drive / "BBS").string(), {}, output.string(), false);
  check_outcome("loop", r, s.drive, n, output);
  return r;
}

std::string first_line_of(const std::vector<std::string>& argv) {
  fs::path out = fs::temp_directory_path() / ("vorkelt-bench-version-" + std::to_string(getpid()));
  run(argv, "/", {}, out.string(), false);
  std::ifstream f(out);
  std::string line;
  std::getline(f, line);
  fs::remove(out);
  while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
  return line;
}

