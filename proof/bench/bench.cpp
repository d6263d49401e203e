// vorkelt-bench: the screener against a plain loop over the same tools.
//
//   vorkelt-bench --bin BUILD/bin --loop proof/bench/plain-loop [--quick]
//                 [--sizes 10,100,250] [--pairs 11] [--memory-sizes 1000,3000|none]
//                 [--large-mb 50,200|none] [--large-pairs 5]
//                 [--clamd-n 10] [--signatures 1000000] [--clamscan-runs 3]
//                 [--breakdown-n 10] [--published 5000] [--published-n 100]
//                 [--out RESULTS.md] [--scratch DIR] [--cache DIR]
//
// Four parts, each with the real stand-ins and the real tools:
// - small uploads: for each N, pairs of runs (screener, then loop) on fresh
//   copies of the same N zips; the ratio of each pair, their median and
//   spread; and once more into a destination that already holds a file
//   area's thousands of files;
// - one large stored upload at two sizes: the same ratio, and the memory of
//   the screener's whole process tree, sampled from /proc;
// - a resident scanner: a clamd of our own on a generated database of about
//   a million signatures; the screener using it against a loop using
//   clamdscan, and the clamscan loop against the clamdscan loop;
// - per archive: processes started, flushes, CPU of the tools and of the
//   rest, from runs of 1 and 1 + k archives.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "proof/bench/bench.h"

namespace {

std::vector<int> parse_sizes(const std::string& option, const std::string& text) {
  std::vector<int> sizes;
  if (text == "none") return sizes;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    int n = std::atoi(item.c_str());
    if (n <= 0) fail(option + " wants positive numbers separated by commas (or none), not " + text);
    sizes.push_back(n);
  }
  return sizes;
}

int parse_count(const std::string& option, const std::string& text, int least) {
  int n = std::atoi(text.c_str());
  if (n < least || text.find_first_not_of("0123456789") != std::string::npos)
    fail(option + " wants a whole number of at least " + std::to_string(least) + ", not " + text);
  return n;
}

const char usage[] =
    "usage: vorkelt-bench --bin BUILD/bin --loop proof/bench/plain-loop [--quick] [--sizes 10,100,250] "
    "[--pairs 11] [--memory-sizes 1000,3000|none] [--large-mb 50,200|none] [--large-pairs 5] [--clamd-n 10|0] "
    "[--signatures 1000000] [--clamscan-runs 3] [--breakdown-n 10|0] [--published 5000|0] [--published-n 100] "
    "[--out FILE] [--scratch DIR] [--cache DIR]";

options parse_options(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") {
      // For working on the bench itself: every part, each small.
      o.command_line += " --quick";
      o.sizes = {10};
      o.pairs = 3;
      o.memory_sizes = {};
      o.large_mb = {5, 20};
      o.large_pairs = 1;
      o.published = 300;
      o.published_n = 10;
      o.clamd_n = 3;
      o.signatures = 100000;
      o.clamscan_runs = 1;
      o.breakdown_n = 2;
      continue;
    }
    if (i + 1 >= argc) fail("option " + a + " wants a value\n" + usage);
    std::string v = argv[++i];
    // Where things are is left out: the report names no host path.
    if (a != "--bin" && a != "--loop" && a != "--out" && a != "--scratch" && a != "--cache")
      o.command_line += " " + a + " " + v;
    if (a == "--bin")
      o.bin = v;
    else if (a == "--loop")
      o.loop = v;
    else if (a == "--sizes")
      o.sizes = parse_sizes(a, v);
    else if (a == "--pairs")
      o.pairs = parse_count(a, v, 1);
    else if (a == "--memory-sizes")
      o.memory_sizes = parse_sizes(a, v);
    else if (a == "--large-mb")
      o.large_mb = parse_sizes(a, v);
    else if (a == "--large-pairs")
      o.large_pairs = parse_count(a, v, 1);
    else if (a == "--clamd-n")
      o.clamd_n = parse_count(a, v, 0);
    else if (a == "--signatures")
      o.signatures = parse_count(a, v, 1);
    else if (a == "--clamscan-runs")
      o.clamscan_runs = parse_count(a, v, 0);
    else if (a == "--breakdown-n")
      o.breakdown_n = parse_count(a, v, 0);
    else if (a == "--published")
      o.published = parse_count(a, v, 0);
    else if (a == "--published-n")
      o.published_n = parse_count(a, v, 1);
    else if (a == "--out")
      o.out = v;
    else if (a == "--scratch")
      o.scratch = v;
    else if (a == "--cache")
      o.cache = v;
    else
      fail("unknown option " + a + "\n" + usage);
  }
  if (o.bin.empty() || o.loop.empty()) fail(usage);
  o.bin = fs::absolute(o.bin).lexically_normal().string();
  o.loop = fs::absolute(o.loop).lexically_normal().string();
  // The database takes a while to make, so it lives beside the build.
  if (o.cache.empty()) o.cache = (fs::path(o.bin).parent_path() / "bench-cache").string();
  o.cache = fs::absolute(o.cache).string();
  for (int n : o.sizes)
    if (n > one_pass)
      fail("--sizes: one screener run takes at most " + std::to_string(one_pass) +
           " archives of a type, so timed sizes stop there (use --memory-sizes for more)");
  if (o.clamd_n > one_pass) fail("--clamd-n stops at " + std::to_string(one_pass));
  if (o.published_n > one_pass) fail("--published-n stops at " + std::to_string(one_pass));
  return o;
}

void progress(const std::string& what, int i, int of, double screener, double loop) {
  std::cerr << what << " pair " << i + 1 << "/" << of << ": screener " << screener << " s, loop " << loop << " s\n";
}

// Pairs of timed runs of plan (after one warming pair), then one more
// screener run for its memory.
small_row timed_pairs(const bench_setup& s, const options& o, run_plan plan, const std::string& what) {
  int n = plan.n;
  plan.n = std::min(n, 10);
  // Warm the page cache and the tools once before measuring.
  loop_run(s, o, plan);
  screener_run(s, o, plan);
  plan.n = n;
  small_row row;
  row.n = n;
  row.pairs = o.pairs;
  row.published = plan.published;
  std::vector<double> screener, loop, ratio;
  for (int i = 0; i < o.pairs; ++i) {
    screener.push_back(screener_run(s, o, plan).seconds);
    loop.push_back(loop_run(s, o, plan).seconds);
    ratio.push_back(screener.back() / loop.back());
    progress(what, i, o.pairs, screener.back(), loop.back());
  }
  row.screener = median(screener);
  row.loop = median(loop);
  row.ratio = spread_of(ratio);
  plan.sample = true;
  row.memory = screener_run(s, o, plan);
  return row;
}

void small_uploads(const bench_setup& s, const options& o, results& out) {
  run_plan plan;
  plan.uploads = s.uploads;
  for (int n : o.sizes) {
    plan.n = n;
    out.small.push_back(timed_pairs(s, o, plan, "N=" + std::to_string(n)));
  }
  // A file area's destination holds thousands of files already: whatever
  // the screener does per archive with the destination's names shows here.
  if (o.published > 0) {
    run_plan into = plan;
    into.n = o.published_n;
    into.published = o.published;
    out.small.push_back(
        timed_pairs(s, o, into, "N=" + std::to_string(into.n) + " into " + std::to_string(o.published)));
  }
  // Larger N for memory alone: the screener's own data must stop growing.
  plan.sample = true;
  for (int n : o.memory_sizes) {
    plan.n = n;
    small_row row;
    row.n = n;
    row.memory_only = true;
    row.memory = screener_run(s, o, plan);
    row.screener = row.memory.seconds;
    out.small.push_back(row);
  }
}

void large_upload(const bench_setup& s, const options& o, results& out) {
  for (int mb : o.large_mb) {
    fs::path folder = s.base / ("large-" + std::to_string(mb));
    large_row row;
    row.mb = mb;
    row.pairs = o.large_pairs;
    std::cerr << "making a stored zip of about " << mb << " MiB\n";
    row.members = make_large_upload(folder, mb);
    run_plan plan;
    plan.uploads = folder / "uploads";
    plan.n = 1;
    loop_run(s, o, plan);
    std::vector<double> screener, loop, ratio;
    for (int i = 0; i < o.large_pairs; ++i) {
      screener.push_back(screener_run(s, o, plan).seconds);
      loop.push_back(loop_run(s, o, plan).seconds);
      ratio.push_back(screener.back() / loop.back());
      progress(std::to_string(mb) + " MiB", i, o.large_pairs, screener.back(), loop.back());
    }
    row.screener = median(screener);
    row.loop = median(loop);
    row.ratio = spread_of(ratio);
    plan.sample = true;
    row.screener_memory = screener_run(s, o, plan);
    row.loop_memory = loop_run(s, o, plan);
    fs::remove_all(folder);
    out.large.push_back(row);
  }
}

void resident(const bench_setup& s, const options& o, results& out) {
  clamd_row& row = out.clamd;
  row.ran = true;
  row.signatures = o.signatures;
  row.n = o.clamd_n;
  row.pairs = o.pairs;
  row.clamscan_runs = std::min(o.clamscan_runs, o.pairs);
  std::cerr << "signature database of " << o.signatures << " in " << o.cache << "\n";
  fs::path db = signature_database(o, row.made_seconds);
  resident_scanner daemon = start_clamd(db, s.base / "clamd");
  row.load_seconds = daemon.load_seconds;
  std::cerr << "clamd answered after " << daemon.load_seconds << " s\n";
  row.version = line_of({"clamdscan", "-c", daemon.conf, "--version"}, "");
  run_plan with_daemon, with_clamscan;
  with_daemon.uploads = with_clamscan.uploads = s.uploads;
  with_daemon.n = with_clamscan.n = o.clamd_n;
  with_daemon.clamd_conf = daemon.conf;
  with_clamscan.db = db;
  loop_run(s, o, with_daemon);
  screener_run(s, o, with_daemon);
  std::vector<double> screener, clamdscan_loop, clamscan_loop, ratio, clamscan_ratio;
  for (int i = 0; i < o.pairs; ++i) {
    screener.push_back(screener_run(s, o, with_daemon).seconds);
    clamdscan_loop.push_back(loop_run(s, o, with_daemon).seconds);
    ratio.push_back(screener.back() / clamdscan_loop.back());
    progress("clamd N=" + std::to_string(o.clamd_n), i, o.pairs, screener.back(), clamdscan_loop.back());
    if (i < row.clamscan_runs) {
      clamscan_loop.push_back(loop_run(s, o, with_clamscan).seconds);
      clamscan_ratio.push_back(clamscan_loop.back() / clamdscan_loop.back());
      std::cerr << "  clamscan loop " << clamscan_loop.back() << " s\n";
    }
  }
  stop_clamd(daemon);
  row.screener = median(screener);
  row.clamdscan_loop = median(clamdscan_loop);
  row.clamscan_loop = median(clamscan_loop);
  row.ratio = spread_of(ratio);
  row.clamscan_ratio = spread_of(clamscan_ratio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && is_recorded_tool(argv[0])) return run_recorded_tool(argc, argv);
  options o = parse_options(argc, argv);
  for (const char* f : {"/vorkelt", "/vorkelt-command", "/tools/scan.exe", "/tools/pkunzip.exe", "/tools/pkzip.exe"})
    if (access((o.bin + f).c_str(), X_OK) != 0)
      fail(o.bin + f + " is missing; build vorkelt, vorkelt-command and vorkelt-standin");
  if (o.clamd_n > 0 && (!on_path("clamd") || !on_path("clamdscan")))
    fail(
        "the resident-scanner part needs clamd and clamdscan (apt-get install clamav-daemon clamdscan), or --clamd-n "
        "0");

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
  s.self = fs::read_symlink("/proc/self/exe").string();
  fs::create_directories(s.db);
  write_text(s.db / "bench.ndb", test_pattern_line());

  int most = 1 + o.breakdown_n;
  for (int n : o.sizes) most = std::max(most, n);
  for (int n : o.memory_sizes) most = std::max(most, n);
  most = std::max(most, o.clamd_n);
  if (o.published > 0) most = std::max(most, o.published_n);
  std::cerr << "making " << most << " zip uploads in " << s.base.string() << "\n";
  make_uploads(s.base, most);

  results r;
  small_uploads(s, o, r);
  large_upload(s, o, r);
  if (o.clamd_n > 0) resident(s, o, r);
  if (o.breakdown_n > 0) {
    std::cerr << "per-archive breakdown\n";
    r.breakdown.push_back(breakdown(s, o, true));
    r.breakdown.push_back(breakdown(s, o, false));
  }

  std::string md = report(o, r);
  std::cout << md;
  if (!o.out.empty()) {
    // The notes written under the tables by hand survive a new measurement.
    std::string previous = read_text(o.out), notes;
    size_t at = previous.find("\n## Reading the figures");
    if (at != std::string::npos) notes = previous.substr(at);
    write_text(o.out, md + notes);
  }
  fs::remove_all(s.base);
  return 0;
}
