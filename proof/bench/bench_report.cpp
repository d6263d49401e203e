// RESULTS.md: the tables, how they were made, on what. Nothing in it names
// a host path: the build folder is BUILD, everything else is relative to
// the checkout.
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <thread>

#include "proof/bench/bench.h"

namespace {

// The pattern must take exactly one double, and may carry its unit, as "%.1f ms" does. Text longer
// than 63 characters is cut off, not overrun.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string kib(long value) { return std::to_string(value) + " KiB"; }
std::string mib(long kib_value) { return format("%.1f MiB", static_cast<double>(kib_value) / 1024); }
// Callers pass a comparison of the unrounded figure, so a ratio of 1.052 is printed as 1.05 and
// still counts as missed against a goal of 1.05.
std::string goal(bool met) { return met ? "met" : "missed"; }
std::string range(double low, double high) { return format("%.2f", low) + "–" + format("%.2f", high); }

// Takes the system name and release only. uname also fills in the machine's network name, which
// has no place in a published report.
std::string kernel() {
  utsname u{};
  if (uname(&u) != 0) return "(unknown)";
  return std::string(u.sysname) + " " + u.release;
}

// The first field of /proc/loadavg is the one-minute average. If the file can't be read the text
// is empty and so is the result; with no space in it, find gives npos and substr keeps the whole
// text.
std::string load_average() {
  std::string text = read_text("/proc/loadavg");
  return text.substr(0, text.find(' '));
}

// In KiB, to be compared directly with tree_peak_kib. The comparison is a strict less-than, so a
// peak of exactly 65536 KiB misses the goal.
constexpr long memory_goal_kib = 64 * 1024;

// The heading and the closing text are written even when there are no rows. Each kind of row has
// to fill the same 13 columns as the header, so a new column means changing the header, the
// alignment line and both row forms below.
void small_table(std::ostringstream& md, const results& r) {
  md << "## 1. Small uploads: screener / plain loop (goal ≤ 1.05)\n\n"
     << "| N | pairs | screener (s) | loop (s) | ratio screener/loop | interquartile | min–max | goal "
     << "| screener archives/s | loop archives/s | screener peak RSS | of it own data | process tree peak |\n"
     << "|---:|---:|---:|---:|---:|---:|---:|:---|---:|---:|---:|---:|---:|\n";
  for (const small_row& row : r.small) {
    const run_result& m = row.memory;
    // A memory-only row has no loop run to compare with, so the pairs, loop time, ratio, spread,
    // goal and loop rate cells stay empty. The bare bars hold their places and keep the memory
    // figures under their own headings.
    if (row.memory_only) {
      // One run takes no more than one_pass archives however many are waiting, so the rate is
      // worked out from those taken. Dividing row.n by the time would credit the screener with
      // archives it left behind.
      int taken = std::min(row.n, one_pass);
      md << "| " << row.n << " waiting, " << taken << " screened (memory only, one run) | | "
         << format("%.2f", row.screener) << " | | | | | | " << format("%.1f", taken / row.screener) << " | | "
         << kib(m.own_peak_kib) << " | " << kib(m.anon_peak_kib) << " | " << kib(m.tree_peak_kib) << " |\n";
      continue;
    }
    std::string label = std::to_string(row.n);
    if (row.published > 0) label += " into " + std::to_string(row.published) + " published";
    // The rates are archives over the median wall time: 100 archives in 4.00 s give 25.0 per
    // second. A row with published files shows its ratio but is not judged against 1.05.
    md << "| " << label << " | " << row.pairs << " | " << format("%.2f", row.screener) << " | "
       << format("%.2f", row.loop) << " | **" << format("%.2f", row.ratio.median) << "** | "
       << range(row.ratio.q1, row.ratio.q3) << " | " << range(row.ratio.low, row.ratio.high) << " | "
       << (row.published > 0 ? std::string("(none set)") : goal(row.ratio.median <= 1.05)) << " | "
       << format("%.1f", row.n / row.screener) << " | " << format("%.1f", row.n / row.loop) << " | "
       << kib(m.own_peak_kib) << " | " << kib(m.anon_peak_kib) << " | " << kib(m.tree_peak_kib) << " |\n";
  }
  // This is fixed text: the 2 ms interval, the /proc fields and the order of runs are not taken
  // from the code that measures, so a change to the measuring has to be made here as well.
  md << "\nEach pair is one screener run, then one loop run, on fresh copies of the same N clean zips (so every "
        "one is moved); the ratio is taken per pair, and its median, interquartile range and extremes are shown. "
        "Times are the medians of the wall times. Memory comes from one more screener run, sampled from /proc "
        "every 2 ms: its own peak RSS (VmHWM, shared libraries included), the most of it that was its own data "
        "(RssAnon), and the process tree peak, the most memory the screener and every live descendant held "
        "together: their proportional set sizes (Pss, from smaps_rollup) added up, so a page shared by k of "
        "them counts 1/k to each, and the tree's share of the shared libraries is in it. The row \"into P "
        "published\" moves its uploads into a destination that already holds P files of earlier uploads, as a "
        "file area's does; no goal is set for it.\n\n";
}

void large_table(std::ostringstream& md, const results& r) {
  // Section numbers are part of the heading texts, so leaving this one out does not renumber the
  // next: the report then goes from 1 to 3.
  if (r.large.empty()) return;
  md << "## 2. One large stored upload: screener / plain loop (goal ≤ 1.5), memory of the whole tree (goal < 64 MiB, "
        "flat)\n\n"
     << "| upload | members | pairs | screener (s) | loop (s) | ratio screener/loop | interquartile | min–max | goal "
     << "| screener tree peak | goal | largest process in it | screener's own peak | loop tree peak |\n"
     << "|---:|---:|---:|---:|---:|---:|---:|---:|:---|---:|:---|---:|---:|---:|\n";
  for (const large_row& row : r.large) {
    const run_result& m = row.screener_memory;
    // Two goals are judged separately in each row: the time ratio, which may equal 1.5, and the
    // screener's tree peak, which must stay below memory_goal_kib. The loop's tree peak is there
    // for comparison and has no goal.
    md << "| " << row.mb << " MiB | " << row.members << " | " << row.pairs << " | " << format("%.2f", row.screener)
       << " | " << format("%.2f", row.loop) << " | **" << format("%.2f", row.ratio.median) << "** | "
       << range(row.ratio.q1, row.ratio.q3) << " | " << range(row.ratio.low, row.ratio.high) << " | "
       << goal(row.ratio.median <= 1.5) << " | **" << mib(m.tree_peak_kib) << "** | "
       << goal(m.tree_peak_kib < memory_goal_kib) << " | " << mib(m.largest_kib) << " | " << mib(m.own_peak_kib)
       << " | " << mib(row.loop_memory.tree_peak_kib) << " |\n";
  }
  // The 5 MiB and the alternation of names repeat what make_large_upload does with
  // large_member_mib, where even members are programs and odd ones data. Keep the two in step.
  md << "\nThe upload is one zip made by `zip -0` of incompressible members of 5 MiB each, alternately programs "
        "(`PROGnnnn.EXE`, extracted and scanned) and data (`DATAnnnn.DAT`, only tested), so a larger upload has "
        "more members rather than larger ones. The tree peak is sampled as in part 1 and covers the screener, "
        "the command interpreter and stand-ins it starts, and the real tools they run; the largest process is "
        "the largest single peak among them (ru_maxrss from wait4).";
  // Flatness needs two sizes to show. Only the first and last rows are set side by side, so the
  // order of r.large decides which sizes are quoted; no verdict is printed.
  if (r.large.size() >= 2) {
    const large_row& a = r.large.front();
    const large_row& b = r.large.back();
    md << " Flat in the size: " << mib(a.screener_memory.tree_peak_kib) << " at " << a.mb << " MiB, "
       << mib(b.screener_memory.tree_peak_kib) << " at " << b.mb << " MiB.";
  }
  // Carries on the paragraph above, whether or not the sentence on flatness was added. The blank
  // line after it is what makes Markdown start a list.
  md << " At the peak the screener's tree held:\n\n";
  for (const large_row& row : r.large)
    md << "- " << row.mb << " MiB: " << row.screener_memory.tree_peak_held_by << "\n";
  md << "\n";
}

void clamd_table(std::ostringstream& md, const results& r) {
  const clamd_row& c = r.clamd;
  // Without a clamd run the figures in c mean nothing, so the whole section is left out.
  if (!c.ran) return;
  // Optional parts drop out of the sentence: made_seconds is 0 when signature_database found the
  // database already in the cache. The two bold ratios point opposite ways: the first is better
  // when small, the second grows as clamscan gets slower. The last cell divides the two printed
  // times, not a per-pair ratio: 2 s against 40 s gives 0.050. It shows 0.000 if there is no
  // clamscan time to divide by.
  md << "## 3. A resident scanner: screener with clamd / clamdscan loop (goal ≤ 1.05), clamscan loop / clamdscan "
        "loop\n\n"
     << "The database: " << c.signatures << " random MD5 signatures (`.hdb`) and one pattern (`.ndb`), made once "
     << "and kept in `BUILD/bench-cache`"
     << (c.made_seconds > 0 ? " (made in " + format("%.1f", c.made_seconds) + " s for this run)" : "")
     << ". clamd answered on its socket " << format("%.1f", c.load_seconds) << " s after it was started"
     << (c.version.empty() ? "" : "; clamdscan reports it as " + c.version)
     << ". The screener runs with `VORKELT_CLAMD_CONF` naming that clamd's configuration; the "
        "loop runs `plain-loop --clamd` against the same daemon, and without it runs clamscan over the same "
        "database.\n\n"
     << "| N | pairs | screener with clamd (s) | clamdscan loop (s) | ratio screener/clamdscan loop | interquartile "
     << "| min–max | goal | clamscan loop (s) | ratio clamscan loop/clamdscan loop | min–max | screener with clamd / "
     << "clamscan loop |\n"
     << "|---:|---:|---:|---:|---:|---:|---:|:---|---:|---:|---:|---:|\n"
     << "| " << c.n << " | " << c.pairs << " | " << format("%.2f", c.screener) << " | "
     << format("%.2f", c.clamdscan_loop) << " | **" << format("%.2f", c.ratio.median) << "** | "
     << range(c.ratio.q1, c.ratio.q3) << " | " << range(c.ratio.low, c.ratio.high) << " | "
     << goal(c.ratio.median <= 1.05) << " | " << format("%.2f", c.clamscan_loop) << " | **"
     << format("%.1f", c.clamscan_ratio.median) << "** (of " << c.clamscan_runs << ") | "
     << range(c.clamscan_ratio.low, c.clamscan_ratio.high) << " | "
     << format("%.3f", c.clamscan_loop > 0 ? c.screener / c.clamscan_loop : 0) << " |\n\n"
     << "Each pair is a screener run and a clamdscan-loop run; the first " << c.clamscan_runs
     << " pairs are followed by a clamscan-loop run, and that ratio is taken against the clamdscan loop of the same "
        "pair.\n\n";
}

// Takes the options for breakdown_n, which must be the value breakdown() ran with, or the text
// describes other runs. With 20 more archives, 12 processes in the short run and 212 in the long
// one give 10 per archive; the 2 left over, less the traced program's own start, print as 1 once
// per run.
void breakdown_table(std::ostringstream& md, const options& o, const results& r) {
  if (r.breakdown.empty()) return;
  md << "## 4. Per archive\n\n"
     << "| run | processes started per archive | once per run | flushes per archive | once per run "
     << "| CPU of the real tools per archive | CPU of the rest per archive |\n"
     << "|:---|---:|---:|---:|---:|---:|---:|\n";
  for (const breakdown_row& b : r.breakdown) {
    md << "| " << b.who << " | ";
    // Without strace the four counting cells are filled with a note and three blanks. The CPU
    // cells are still printed, since they come from the recorder and wait4.
    if (b.counted)
      md << format("%.1f", b.processes) << " | " << format("%.1f", b.processes_once) << " | "
         << format("%.1f", b.flushes) << " | " << format("%.1f", b.flushes_once) << " | ";
    else
      md << "(no strace) | | | | ";
    md << format("%.1f ms", b.tool_ms) << " | " << format("%.1f ms", b.own_ms) << " |\n";
  }
  // The tools named here repeat recorded_tools, and the traced calls repeat the strace arguments
  // in breakdown(). A tool added there moves its CPU time from the rest to the tools, so this list
  // has to follow.
  md << "\nFrom runs of 1 and of " << 1 + o.breakdown_n << " small uploads: what the " << o.breakdown_n
     << " more archives added, divided by " << o.breakdown_n
     << ", is the figure per archive; the rest of the "
        "one-archive run is what a run costs once. Processes and flushes are counted by "
        "`strace -f -c -e trace=execve,fsync,fdatasync` over the whole tree (an execve that failed, such as a "
        "PATH entry without the program, starts nothing and is not counted; the traced program's own start is "
        "left out). CPU is user plus system time from wait4: the whole tree's from the bench's wait for it, the "
        "real tools' (unzip, zip, bsdtar, clamscan, clamdscan) from a recorder put before them on PATH that runs each "
        "one, waits for it and writes down its rusage; the rest is the whole tree less the tools and the "
        "recorders. For the screener the rest is the screener, the command interpreter and the stand-ins; for "
        "the loop it is bash, date, cat, mv and rm. These runs are not timed.\n\n";
}

}  // namespace

// Builds the whole report as text and leaves writing it to the caller. Call it after the last run:
// the date and the load average are read here, and the text says the load is from when the
// benchmark ended.
std::string report(const options& o, const results& r) {
  std::ostringstream md;
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d", std::localtime(&now));
  // A non-empty command_line has to begin with a space, because it is appended straight after
  // RESULTS.md in the command shown. substr(1) drops that space inside the quotes of
  // VORKELT_BENCH_ARGS; the test for empty comes first since substr(1) throws on an empty string.
  md << "# Benchmark: the screener against a plain loop over the same tools\n\n"
     << "Measured " << stamp << " on " << std::thread::hardware_concurrency() << " cores (load average "
     << load_average() << " when it ended), " << kernel() << ".\n"
     << "Tools: " << line_of({"unzip", "-v"}, "UnZip") << "; " << line_of({"zip", "-v"}, "This is Zip") << "; clamscan "
     << line_of({"clamscan", "--version"}, "") << "; clamd " << line_of({"clamd", "--version"}, "") << "; "
     << line_of({"strace", "-V"}, "") << ".\n\n"
     << "Made from the checkout with a Release build (`BUILD` is the build folder):\n\n"
     << "    cmake -S . -B BUILD -DVORKELT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release"
     << (o.command_line.empty() ? "" : " -DVORKELT_BENCH_ARGS=\"" + o.command_line.substr(1) + "\"") << "\n"
     << "    cmake --build BUILD --target bench\n\n"
     << "which runs `BUILD/bin/vorkelt-bench --bin BUILD/bin --loop proof/bench/plain-loop --out "
        "proof/bench/RESULTS.md"
     << o.command_line << "`.\n\n";
  // The calls follow the section numbers in the headings, and the large table's text refers back
  // to the sampling explained in part 1.
  small_table(md, r);
  large_table(md, r);
  clamd_table(md, r);
  breakdown_table(md, o, r);
  return md.str();
}
