/*
 * Runs the screener, or a comparison loop script, once over a laid out drive and measures wall
 * time, CPU time and memory. screener_run and loop_run build the command line and environment,
 * hand them to run, then give the result to check_outcome, which compares file counts and reports
 * a run that moved the wrong number. With sampling on, run polls /proc while the child lives;
 * without it, the peaks read from /proc keep their initial values. line_of uses run too, for one
 * line of a tool's output; median and spread_of condense repeated figures.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host_child.h"
#include "proof/bench/bench.h"
#include "testing/started_child.h"

using namespace test_support;

namespace {

// VmHWM and RssAnon of a running process; false once it has ended.
bool read_memory(pid_t pid, long& high_water_kib, long& anonymous_kib) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // Only VmHWM decides the result: a process that has ended but is not yet reaped still has a
  // status file, just without the memory lines.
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

// A process's proportional share of resident memory (Pss: a page shared
// by k processes counts 1/k to each), so a tree's figures add up to what
// it holds, a child between fork and exec included; 0 once it has ended.
long proportional_kib(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/smaps_rollup");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

// The memory of root and every live descendant, added up, and who held it
// ("name N MiB, ...").
long tree_memory_kib(pid_t root, std::string& held_by) {
  long total = 0;
  held_by.clear();
  // An explicit stack walks the tree; a process that ends on the way yields empty reads and adds
  // nothing.
  std::vector<pid_t> todo = {root};
  while (!todo.empty()) {
    std::string p = std::to_string(todo.back());
    todo.pop_back();
    long kib = proportional_kib(p);
    if (kib > 0) {
      total += kib;
      std::string name;
      std::getline(std::ifstream("/proc/" + p + "/comm"), name);
      char share[64];
      std::snprintf(share, sizeof share, " %.1f MiB", static_cast<double>(kib) / 1024);
      held_by += (held_by.empty() ? "" : ", ") + name + share;
    }
    std::ifstream children("/proc/" + p + "/task/" + p + "/children");
    pid_t child = 0;
    while (children >> child) todo.push_back(child);
  }
  return total;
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
      // VmHWM is a peak the kernel keeps, while RssAnon and the tree's sum are momentary, so a
      // spike between two samples shows only in the first.
      long high_water = 0, anonymous = 0;
      if (read_memory(child.pid, high_water, anonymous)) {
        result.own_peak_kib = std::max(result.own_peak_kib, high_water);
        result.anon_peak_kib = std::max(result.anon_peak_kib, anonymous);
      }
      std::string held_by;
      long tree = tree_memory_kib(child.pid, held_by);
      if (tree > result.tree_peak_kib) {
        // The names are replaced together with the peak, so both describe the same sample.
        result.tree_peak_kib = tree;
        result.tree_peak_held_by = held_by;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // With sampling, the end is noticed up to one sleep and one walk of /proc late, and that time is
  // included.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = end.wait_status;
  result.passed = end.exited && end.exit_code == 0;
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // On Linux ru_maxrss is in KiB and stands for the largest single process, not a sum like
  // tree_peak_kib.
  result.largest_kib = usage.ru_maxrss;
  return result;
}

void check_outcome(const char* who, const run_result& r, const fs::path& drive, int n, int published,
                   const fs::path& output) {
  bool ended = r.passed;
  // FILES already held the published archives. Had some of them vanished, the unsigned subtraction
  // would wrap to a huge count, which fails the comparison too.
  size_t moved = count_files(drive / "FILES") - static_cast<size_t>(published);
  size_t left = count_files(drive / "UPLOAD");
  // The screener takes at most one_pass archives per run: with n = one_pass + 5 it must leave 5 in
  // UPLOAD, while the loop must leave none.
  size_t taken = std::string(who) == "screener" ? size_t(std::min(n, one_pass)) : size_t(n);
  if (!ended || moved != taken || left != size_t(n) - taken) {
    std::string text = read_text(output);
    if (text.size() > 3000) text = text.substr(text.size() - 3000);
    fail(std::string(who) + " run of " + std::to_string(n) + " archives went wrong (status " +
         std::to_string(r.status) + ", " + std::to_string(moved) + " moved, " + std::to_string(left) +
         " left); its output ends:\n" + text);
  }
}

}  // namespace

run_result screener_run(const bench_setup& s, const options& o, const run_plan& plan) {
  lay_out(s.drive, plan.uploads, plan.n, plan.published);
  // copy_file throws if COMMAND.COM is already there, so lay_out must have left a drive without it
  // on each run.
  fs::copy_file(s.command, s.drive / "TOOLS" / "COMMAND.COM");
  fs::permissions(s.drive / "TOOLS" / "COMMAND.COM", fs::perms(0755));
  write_configuration(s.drive);
  std::vector<std::string> env = {
      "VORKELT_DRIVES=C=" + s.drive.string() + ";T=" + s.tools,
      "VORKELT_CLAMAV_DB=" + (plan.db.empty() ? s.db : plan.db).string(),
      plan.clamd_conf.empty() ? "VORKELT_CLAMD_CONF" : "VORKELT_CLAMD_CONF=" + plan.clamd_conf,
      "COMSPEC=C:\\TOOLS\\COMMAND.COM"};
  env.insert(env.end(), plan.env.begin(), plan.env.end());
  // The wrapper's words come first; unless it execs the screener, the wrapper is the direct child
  // and own_peak_kib is its figure.
  std::vector<std::string> argv = plan.wrap;
  argv.push_back(o.bin + "/vorkelt");
  fs::path output = s.base / "screener.out";
  run_result r = run(argv, (s.drive / "BBS").string(), env, output.string(), plan.sample);
  check_outcome("screener", r, s.drive, plan.n, plan.published, output);
  return r;
}

run_result loop_run(const bench_setup& s, const options& o, const run_plan& plan) {
  lay_out(s.drive, plan.uploads, plan.n, plan.published);
  std::vector<std::string> argv = plan.wrap;
  argv.insert(argv.end(), {"bash", o.loop});
  if (!plan.clamd_conf.empty()) argv.insert(argv.end(), {"--clamd", plan.clamd_conf});
  argv.insert(argv.end(),
              {(s.drive / "UPLOAD").string(), (s.drive / "FILES").string(), (s.drive / "BBS" / "VORKELT.LOG").string(),
               (s.drive / "BBS" / "COMMENT.TXT").string(), (plan.db.empty() ? s.db : plan.db).string()});
  fs::path output = s.base / "loop.out";
  run_result r = run(argv, (s.drive / "BBS").string(), plan.env, output.string(), plan.sample);
  check_outcome("loop", r, s.drive, plan.n, plan.published, output);
  return r;
}

std::string line_of(const std::vector<std::string>& argv, const std::string& mark) {
  fs::path out = fs::temp_directory_path() / ("vorkelt-bench-version-" + std::to_string(getpid()));
  run(argv, "/", {}, out.string(), false);
  std::ifstream f(out);
  std::string line, found;
  // An empty mark takes the first line that is not empty, because an empty one leaves found empty
  // and the loop goes on.
  while (found.empty() && std::getline(f, line))
    if (mark.empty() || line.find(mark) != std::string::npos) found = line;
  fs::remove(out);
  while (!found.empty() && (found.back() == '.' || found.back() == ' ')) found.pop_back();
  return found.empty() ? "(unknown)" : found;
}

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // {1, 2, 3} gives 2; {1, 2, 3, 4} gives 2.5.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

spread spread_of(std::vector<double> v) {
  spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = median(v);
  s.low = v.front();
  s.high = v.back();
  // Quartiles as the medians of the lower and upper halves.
  size_t half = v.size() / 2;
  // For {1, 2, 3, 4, 5} half is 2: q1 is 1.5, q3 is 4.5 and the middle 3 is in neither half. A
  // single value has half 0, and max keeps that value, so both quartiles equal it.
  s.q1 = median(std::vector<double>(v.begin(), v.begin() + static_cast<long>(std::max<size_t>(half, 1))));
  s.q3 = median(std::vector<double>(v.end() - static_cast<long>(std::max<size_t>(half, 1)), v.end()));
  return s;
}
