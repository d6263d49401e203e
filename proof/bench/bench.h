// The pieces of vorkelt-bench (bench.cpp has the whole story): the drive
// each run gets, the runs themselves, the options.
#ifndef VORKELT_PROOF_BENCH_BENCH_H
#define VORKELT_PROOF_BENCH_BENCH_H

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct options {
  std::string bin;
  std::string loop;
  std::vector<int> sizes = {10, 100, 250};
  std::vector<int> memory_sizes = {1000, 3000};  // memory only, not timed
  int runs = 5;
  std::string out;
  std::string scratch;
  std::string command_line;
};

[[noreturn]] void fail(const std::string& why);
void write_text(const fs::path& path, const std::string& text);

struct run_result {
  int status = -1;        // the wait status, for messages
  bool passed = false;     // exited with 0
  double seconds = 0;
  long tree_peak_kib = 0;  // ru_maxrss of the child and everything it waited for
  long own_peak_kib = 0;   // the child's own VmHWM, when sampled
  long anon_peak_kib = 0;  // the most of it that was its own data (RssAnon)
};

struct bench_setup {
  fs::path base, drive, uploads, db;
  std::string tools, command;
};

// One run of the screener takes at most this many archives of a type; the
// rest wait for the next run.
constexpr int one_pass = 254;

// N zip uploads in folder/uploads, every one different.
void make_uploads(const fs::path& folder, int count);
// A fresh drive for one run: UPLOAD with the first n uploads, FILES, BBS.
void lay_out(const fs::path& drive, const fs::path& uploads, int n);
void write_configuration(const fs::path& drive);
size_t count_files(const fs::path& folder);

// One timed run each; sample_memory samples the screener while it runs.
run_result screener_run(const bench_setup& s, const options& o, int n, bool sample_memory);
run_result loop_run(const bench_setup& s, const options& o, int n);
// The first line a program writes, without trailing dots and blanks.
std::string first_line_of(const std::vector<std::string>& argv);

#endif
