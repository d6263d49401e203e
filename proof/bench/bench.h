// The pieces of vorkelt-bench (bench.cpp has the whole story): the drive
// each run gets, the runs themselves, the resident scanner, the per-archive
// breakdown, the report.
#ifndef VORKELT_PROOF_BENCH_BENCH_H
#define VORKELT_PROOF_BENCH_BENCH_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct options {
  std::string bin;
  std::string loop;
  std::vector<int> sizes = {10, 100, 250};
  std::vector<int> memory_sizes = {1000, 3000};  // memory only, not timed
  int pairs = 11;                                // screener/loop pairs per N
  std::vector<int> large_mb = {50, 200};         // sizes of the one large upload
  int large_pairs = 5;
  int clamd_n = 10;  // archives per resident-scanner run; 0 leaves the daemon out
  int signatures = 1000000;
  int clamscan_runs = 3;  // clamscan loops beside the clamdscan ones
  int breakdown_n = 10;   // archives added for the per-archive figures; 0 leaves them out
  int published = 5000;   // files already in the destination for one more small row; 0 leaves it out
  int published_n = 100;  // archives in that row
  std::string out;
  std::string scratch;
  std::string cache;         // the generated signature database, kept between runs
  std::string command_line;  // the options that change what is measured
};

[[noreturn]] void fail(const std::string& why);
void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);

struct run_result {
  int status = -1;      // the wait status, for messages
  bool passed = false;  // exited with 0
  double seconds = 0;
  double cpu_seconds = 0;         // user and system time of the child and everything it waited for
  long largest_kib = 0;           // ru_maxrss: the largest single process among them
  long own_peak_kib = 0;          // the child's own VmHWM, when sampled
  long anon_peak_kib = 0;         // the most of it that was its own data (RssAnon)
  long tree_peak_kib = 0;         // the most the child and its live descendants held together (Pss), when sampled
  std::string tree_peak_held_by;  // "name N MiB, ..." at that moment
};

struct bench_setup {
  fs::path base, drive, uploads, db;
  std::string tools, command;
  std::string self;  // this program, for the tool recorder
};

// One run: which uploads, how many, which scanner, what else to change.
struct run_plan {
  fs::path uploads;
  int n = 0;
  std::string clamd_conf;         // empty: clamscan over db (below)
  fs::path db;                    // the clamscan database; empty: the one-signature one
  std::vector<std::string> env;   // more environment changes
  std::vector<std::string> wrap;  // put before the program (strace)
  bool sample = false;            // sample memory while it runs
  int published = 0;              // files already in the destination
};

// One run of the screener takes at most this many archives of a type; the
// rest wait for the next run.
constexpr int one_pass = 254;

// xorshift64: the same data on every run, with no library's generator.
uint64_t next_random(uint64_t& state);

// N zip uploads in folder/uploads, every one different.
void make_uploads(const fs::path& folder, int count);
// One stored zip of about mb MiB of incompressible members of a fixed size
// in folder/uploads; returns how many members it has.
int make_large_upload(const fs::path& folder, int mb);
// A fresh drive for one run: UPLOAD with the first n uploads, FILES
// holding published files of earlier uploads (kept from the last run when
// it held as many), BBS.
void lay_out(const fs::path& drive, const fs::path& uploads, int n, int published);
void write_configuration(const fs::path& drive);
size_t count_files(const fs::path& folder);

// One timed run each.
run_result screener_run(const bench_setup& s, const options& o, const run_plan& plan);
run_result loop_run(const bench_setup& s, const options& o, const run_plan& plan);
// The first line a program writes that contains mark (any line when empty),
// without trailing dots and blanks.
std::string line_of(const std::vector<std::string>& argv, const std::string& mark);
bool on_path(const std::string& name);

struct spread {
  double median = 0, q1 = 0, q3 = 0, low = 0, high = 0;
};
spread spread_of(std::vector<double> values);
double median(std::vector<double> values);

// The database line of the one pattern that could match: the test file's
// text, which no upload holds.
std::string test_pattern_line();

// A clamd of our own on a generated database, for as long as it is held.
struct resident_scanner {
  pid_t pid = -1;
  std::string conf;
  double load_seconds = 0;  // from its start until its socket answered
};
// The database of signatures MD5 signatures (and the one pattern the
// uploads never hold), made once in cache and kept.
fs::path signature_database(const options& o, double& made_seconds);
// Starts clamd on db with its configuration and files in state; returns
// once its socket accepts. clamd ends with this program if that dies first.
resident_scanner start_clamd(const fs::path& db, const fs::path& state);
void stop_clamd(resident_scanner& daemon);

// The tool recorder: this program run under a tool's name runs the real
// tool, records its CPU time, and ends as it ended.
bool is_recorded_tool(const char* argv0);
int run_recorded_tool(int argc, char** argv);

struct breakdown_row {
  std::string who;
  bool counted = false;                      // strace was there
  double processes = 0, processes_once = 0;  // per archive, and once per run
  double flushes = 0, flushes_once = 0;
  double tool_ms = 0, own_ms = 0;  // CPU per archive
};
breakdown_row breakdown(const bench_setup& s, const options& o, bool screener);

struct small_row {
  int n = 0, pairs = 0;
  int published = 0;  // files already in the destination
  bool memory_only = false;
  double screener = 0, loop = 0;
  spread ratio;
  run_result memory;
};
struct large_row {
  int mb = 0, members = 0, pairs = 0;
  double screener = 0, loop = 0;
  spread ratio;
  run_result screener_memory, loop_memory;
};
struct clamd_row {
  bool ran = false;
  int signatures = 0, n = 0, pairs = 0, clamscan_runs = 0;
  double made_seconds = 0, load_seconds = 0;
  std::string version;  // as clamdscan reports the daemon's
  double screener = 0, clamdscan_loop = 0, clamscan_loop = 0;
  spread ratio, clamscan_ratio;
};
struct results {
  std::vector<small_row> small;
  std::vector<large_row> large;
  clamd_row clamd;
  std::vector<breakdown_row> breakdown;
};

// RESULTS.md's text, with no host path in it.
std::string report(const options& o, const results& r);

#endif
