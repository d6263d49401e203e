// vorkelt-bench: the screener against a plain loop over the same tools.
//
//   vorkelt-bench --bin BUILD/bin --loop proof/bench/plain-loop
//                 [--sizes 10,100,250] [--memory-sizes 1000,3000|none] [--runs 5]
//                 [--out RESULTS.md] [--scratch DIR]
//
// For each N it lays out N real zip uploads (made once with zip), then
// alternates screener runs and loop runs on fresh copies of them, each
// with the real stand-ins and clamscan over a one-signature database, and
// reports the median wall time of each, their ratio, the archives per
// second and the screener's peak resident memory. The screener's own peak
// is sampled from /proc while it runs (its high-water mark only grows, so
// the last sample is its peak); the peak over its whole process tree
// (the outside programs included) comes from wait4.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proof/bench/bench.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<int> parse_sizes(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    int n = std::atoi(item.c_str());
    if (n <= 0) fail("--sizes wants positive numbers separated by commas, not " + text);
    sizes.push_back(n);
  }
  return sizes;
}

options parse_options(int argc, char** argv) {
  options o;
  o.command_line = "vorkelt-bench";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) fail("option " + a + " wants a value");
    std::string v = argv[++i];
    o.command_line += " " + a + " " + v;
    if (a == "--bin") o.bin = v;
    else if (a == "--loop") o.loop = v;
    else if (a == "--sizes") o.sizes = parse_sizes(v);
    else if (a == "--memory-sizes") o.memory_sizes = v == "none" ? std::vector<int>{} : parse_sizes(v);
    else if (a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
    else if (a == "--out") o.out = v;
    else if (a == "--scratch") o.scratch = v;
    else fail("unknown option " + a);
  }
  if (!o.bin.empty()) o.bin = fs::absolute(o.bin).string();
  if (!o.loop.empty()) o.loop = fs::absolute(o.loop).string();
  for (int n : o.sizes)
    if (n > one_pass) fail("--sizes: one screener run takes at most " + std::to_string(one_pass) +
                           " archives of a type, so timed sizes stop there (use --memory-sizes for more)");
  if (o.bin.empty() || o.loop.empty()) fail("usage: vorkelt-bench --bin BUILD/bin --loop plain-loop [--sizes 10,100,250] [--memory-sizes 1000,3000|none] [--runs 5] [--out FILE] [--scratch DIR]");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  options o = parse_options(argc, argv);
  for (const char* f : {"/vorkelt", "/vorkelt-command", "/tools/scan.exe", "/tools/pkunzip.exe", "/tools/pkzip.exe"})
    if (access((o.bin + f).c_str(), X_OK) != 0) fail(o.bin + f + " is missing; build vorkelt, vorkelt-command and vorkelt-standin");

  bench_setup s;
  std::string scratch = o.scratch.empty() ? fs::temp_directory_path().string() : o.scratch;
  std::string pattern = scratch + "/vorkelt-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder in " + scratch);
  s.base = pattern;
  s.drive = s.base / "c";
  s.uploads = s.base / "uploads";
  s.db = s.base / "clamdb";
  s.tools = o.bin + "/tools";
  s.command = o.bin + "/vorkelt-command";
  fs::create_directories(s.db);
  // The EICAR signature, from two halves so no file of ours holds the text.
  std::string signature = std::string("EICAR-STANDARD-") + "ANTIVIRUS-TEST-FILE", hex;
  for (unsigned char c : signature) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  write_text(s.db / "bench.ndb", "Bench.EICAR.NDB:0:*:" + hex + "\n");

  int most = *std::max_element(o.sizes.begin(), o.sizes.end());
  for (int n : o.memory_sizes) most = std::max(most, n);
  std::cerr << "making " << most << " zip uploads in " << s.base.string() << "\n";
  make_uploads(s.base, most);

  struct row {
    int n;
    double screener, loop;
    long own_peak, anon_peak, tree_peak;
  };
  std::vector<row> rows;
  for (int n : o.sizes) {
    std::vector<double> screener_times, loop_times;
    // Warm the page cache and the tools once before measuring.
    loop_run(s, o, std::min(n, 10));
    screener_run(s, o, std::min(n, 10), false);
    for (int r = 0; r < o.runs; ++r) {
      // Alternate which goes first, so neither always runs on a warmer machine.
      if (r % 2 == 0) {
        screener_times.push_back(screener_run(s, o, n, false).seconds);
        loop_times.push_back(loop_run(s, o, n).seconds);
      } else {
        loop_times.push_back(loop_run(s, o, n).seconds);
        screener_times.push_back(screener_run(s, o, n, false).seconds);
      }
      std::cerr << "N=" << n << " run " << r + 1 << "/" << o.runs << ": screener " << screener_times.back()
                << " s, loop " << loop_times.back() << " s\n";
    }
    run_result memory = screener_run(s, o, n, true);
    rows.push_back({n, median(screener_times), median(loop_times), memory.own_peak_kib, memory.anon_peak_kib,
                    memory.tree_peak_kib});
  }

  // Larger N for memory alone: the screener's own data must stop growing.
  std::vector<row> memory_rows;
  for (int n : o.memory_sizes) {
    run_result memory = screener_run(s, o, n, true);
    memory_rows.push_back({n, memory.seconds, 0, memory.own_peak_kib, memory.anon_peak_kib, memory.tree_peak_kib});
  }

  std::ostringstream md;
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d", std::localtime(&now));
  md << "# Benchmark: the screener against a plain loop over the same tools\n\n"
     << "Measured " << stamp << " on " << std::thread::hardware_concurrency() << " cores, "
     << first_line_of({"clamscan", "--version"}) << ", " << first_line_of({"unzip", "-v"}) << ".\n\n"
     << "Command (a Release build, `-DVORKELT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release`):\n\n"
     << "    cmake --build build-bench --target bench\n\n"
     << "which runs `" << o.command_line << "`.\n\n"
     << "Each N is " << o.runs << " alternating runs of each on fresh copies of the same N zip uploads "
     << "(every one clean, so every one is moved); times are medians of wall time. Peak RSS is the "
     << "screener process's own high-water mark (VmHWM, shared libraries included), sampled while it runs; "
     << "its own data is the most anonymous memory (RssAnon: heap, data, stack) seen in the same samples; "
     << "the tree figure is the largest peak among the screener and the outside programs it ran (wait4).\n\n"
     << "| N | screener (s) | loop (s) | ratio screener/loop | screener archives/s | loop archives/s "
     << "| screener peak RSS | of it own data | process tree peak |\n"
     << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const row& r : rows) {
    char line[256];
    std::snprintf(line, sizeof line, "| %d | %.2f | %.2f | %.2f | %.1f | %.1f | %ld KiB | %ld KiB | %ld KiB |\n", r.n,
                  r.screener, r.loop, r.screener / r.loop, r.n / r.screener, r.n / r.loop, r.own_peak, r.anon_peak,
                  r.tree_peak);
    md << line;
  }
  for (const row& r : memory_rows) {
    char line[256];
    int taken = std::min(r.n, one_pass);
    std::snprintf(line, sizeof line,
                  "| %d waiting, %d screened (memory only, one run) | %.2f | | | %.1f | | %ld KiB | %ld KiB | %ld KiB |\n",
                  r.n, taken, r.screener, taken / r.screener, r.own_peak, r.anon_peak, r.tree_peak);
    md << line;
  }
  std::cout << md.str();
  if (!o.out.empty()) {
    // The notes written under the table by hand survive a new measurement.
    std::string notes;
    std::ifstream previous(o.out, std::ios::binary);
    std::stringstream text;
    text << previous.rdbuf();
    size_t at = text.str().find("\n## Reading the figures");
    if (at != std::string::npos) notes = text.str().substr(at);
    write_text(o.out, md.str() + notes);
  }
  fs::remove_all(s.base);
  return 0;
}
