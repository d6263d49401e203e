// Per archive: the processes started and the flushes (counted by strace
// over the whole tree), and the CPU time of the real tools against that of
// everything else (from wait4: each real tool runs under the recorder,
// which waits for it and writes down its rusage).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/host_child.h"
#include "proof/bench/bench.h"
#include "testing/started_child.h"

using namespace test_support;

namespace {

const char* const recorded_tools[] = {"unzip", "zip", "clamscan", "clamdscan", "bsdtar"};
const char recorder_dir_variable[] = "VORKELT_BENCH_RECORDER_DIR";
const char recorder_log_variable[] = "VORKELT_BENCH_RECORDER_LOG";

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

std::string base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// The calls and failures of each counted call in an strace -c summary.
struct call_counts {
  long execs = 0, flushes = 0;
};

call_counts read_strace_summary(const fs::path& path) {
  call_counts counts;
  std::stringstream text(read_text(path));
  std::string line;
  while (std::getline(text, line)) {
    std::stringstream fields(line);
    std::vector<std::string> f;
    std::string field;
    while (fields >> field) f.push_back(field);
    // "% time seconds usecs/call calls [errors] syscall"
    if (f.size() < 5 || f[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    long calls = std::atol(f[3].c_str());
    long errors = f.size() >= 6 ? std::atol(f[4].c_str()) : 0;
    const std::string& name = f.back();
    // A failed execve (a PATH entry without the program) starts nothing.
    if (name == "execve") counts.execs += calls - errors;
    if (name == "fsync" || name == "fdatasync") counts.flushes += calls;
  }
  return counts;
}

// The tools' own CPU time and the recorder's, from its log.
void read_recorder_log(const fs::path& path, double& tools, double& recorders) {
  tools = recorders = 0;
  std::stringstream text(read_text(path));
  std::string name;
  double tool = 0, recorder = 0;
  while (text >> name >> tool >> recorder) {
    tools += tool;
    recorders += recorder;
  }
}

run_result one_run(const bench_setup& s, const options& o, bool screener, const run_plan& plan) {
  return screener ? screener_run(s, o, plan) : loop_run(s, o, plan);
}

}  // namespace

bool is_recorded_tool(const char* argv0) {
  std::string name = base_name(argv0);
  for (const char* tool : recorded_tools)
    if (name == tool) return true;
  return false;
}

int run_recorded_tool(int argc, char** argv) {
  std::string name = base_name(argv[0]);
  const char* skip = std::getenv(recorder_dir_variable);
  const char* log = std::getenv(recorder_log_variable);
  if (skip == nullptr || log == nullptr) fail(name + ": run as a tool recorder without " + recorder_dir_variable);
  // The real tool: the first on PATH that is not one of ours.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir, real;
  while (real.empty() && std::getline(dirs, dir, ':'))
    if (!dir.empty() && dir != skip && access((dir + "/" + name).c_str(), X_OK) == 0) real = dir + "/" + name;
  if (real.empty()) fail(name + " is not on PATH");
  std::vector<std::string> args = {real};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  started_child child;
  // Same session and group, input and output: the caller sees the tool.
  pid_t pid = fork_child(child, child_output_inherit, false);
  if (pid < 0) fail(name + ": fork failed");
  host_child_job here;
  if (pid == 0) exec_in_child(args, host_child_environment(here), "", -1);
  rusage tool{}, self{};
  child_end end = wait_child(child, &tool);
  getrusage(RUSAGE_SELF, &self);
  char line[128];
  std::snprintf(line, sizeof line, "%s %.6f %.6f\n", name.c_str(),
                seconds_of(tool.ru_utime) + seconds_of(tool.ru_stime),
                seconds_of(self.ru_utime) + seconds_of(self.ru_stime));
  std::ofstream(log, std::ios::app) << line;
  if (end.exited) return end.exit_code;
  signal(end.signal, SIG_DFL);
  kill(getpid(), end.signal);
  return 128 + end.signal;
}

breakdown_row breakdown(const bench_setup& s, const options& o, bool screener) {
  breakdown_row row;
  row.who = screener ? "screener" : "plain loop";
  int k = o.breakdown_n;
  // Runs of 1 and of 1 + k archives: the difference over k is what one
  // more archive costs, and the rest is what a run costs once.
  auto split = [k](double one, double more, double& per_archive, double& once) {
    per_archive = (more - one) / k;
    once = one - per_archive;
  };
  run_plan plan;
  plan.uploads = s.uploads;
  if (on_path("strace")) {
    row.counted = true;
    call_counts counts[2];
    for (int i = 0; i < 2; ++i) {
      fs::path summary = s.base / "strace.txt";
      plan.n = i == 0 ? 1 : 1 + k;
      plan.wrap = {"strace", "-f", "-c", "-o", summary.string(), "-e", "trace=execve,fsync,fdatasync", "--"};
      one_run(s, o, screener, plan);
      counts[i] = read_strace_summary(summary);
    }
    // The traced program's own exec is strace's start of it, in both runs.
    split(static_cast<double>(counts[0].execs), static_cast<double>(counts[1].execs), row.processes,
          row.processes_once);
    split(static_cast<double>(counts[0].flushes), static_cast<double>(counts[1].flushes), row.flushes,
          row.flushes_once);
    row.processes_once -= 1;
  }
  fs::path recorder = s.base / "recorder";
  fs::create_directories(recorder);
  for (const char* tool : recorded_tools)
    if (!fs::exists(recorder / tool)) fs::create_symlink(s.self, recorder / tool);
  fs::path log = s.base / "recorder.log";
  const char* path = std::getenv("PATH");
  plan.wrap.clear();
  plan.env = {"PATH=" + recorder.string() + ":" + (path == nullptr ? "" : path),
              std::string(recorder_dir_variable) + "=" + recorder.string(),
              std::string(recorder_log_variable) + "=" + log.string()};
  double tools[2], others[2];
  for (int i = 0; i < 2; ++i) {
    fs::remove(log);
    plan.n = i == 0 ? 1 : 1 + k;
    run_result r = one_run(s, o, screener, plan);
    double recorders = 0;
    read_recorder_log(log, tools[i], recorders);
    if (tools[i] == 0) fail(row.who + ": the tool recorder saw no tool run; is PATH passed on?");
    others[i] = r.cpu_seconds - tools[i] - recorders;
  }
  double once = 0;
  split(tools[0] * 1000, tools[1] * 1000, row.tool_ms, once);
  split(others[0] * 1000, others[1] * 1000, row.own_ms, once);
  return row;
}
