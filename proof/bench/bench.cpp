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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
extern char** environ;

namespace {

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

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "vorkelt-bench: " << why << "\n";
  std::exit(1);
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) fail("cannot write " + path.string());
}

struct run_result {
  int status = -1;
  double seconds = 0;
  long tree_peak_kib = 0;  // ru_maxrss of the child and everything it waited for
  long own_peak_kib = 0;   // the child's own VmHWM, when sampled
  long anon_peak_kib = 0;  // the most of it that was its own data (RssAnon)
};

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

// Starts argv in cwd with env and waits; output goes to output_path.
run_result run(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
               const std::string& output_path, bool sample_memory) {
  run_result result;
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // No controlling terminal: the screener's console is then its standard
  // output, as it is for a batch job.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) fail("cannot start " + argv[0] + ": " + std::strerror(spawned));

  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, sample_memory ? WNOHANG : 0, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) fail("wait4: " + std::string(std::strerror(errno)));
    if (sample_memory) {
      long high_water = 0, anonymous = 0;
      if (read_memory(pid, high_water, anonymous)) {
        result.own_peak_kib = std::max(result.own_peak_kib, high_water);
        result.anon_peak_kib = std::max(result.anon_peak_kib, anonymous);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = status;
  result.tree_peak_kib = usage.ru_maxrss;
  return result;
}

std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& c : changes)
      if (c.substr(0, c.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The uploads: every archive different, each with two programs and a text,
// made by the real zip from files of a few kilobytes.
void make_uploads(const fs::path& folder, int count) {
  fs::path make = folder / "make";
  fs::create_directories(make);
  fs::create_directories(folder / "uploads");
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < count; ++i) {
    std::string program = "MZ program " + std::to_string(i) + "\r\n", text, installer = "MZ installer\r\n";
    for (int k = 0; k < 4000; ++k) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      program.push_back(static_cast<char>('A' + state % 16));  // packs about 2:1
    }
    for (int k = 0; k < 40; ++k) text += "Line " + std::to_string(k) + " of the description of archive " +
                                         std::to_string(i) + ".\r\n";
    write_text(make / "PROG.EXE", program);
    write_text(make / "INSTALL.COM", installer);
    write_text(make / "README.TXT", text);
    char name[32];
    std::snprintf(name, sizeof name, "UP%06d.ZIP", i % 1000000);
    fs::path zip = folder / "uploads" / name;
    run_result r = run({"zip", "-q", "-X", zip.string(), "PROG.EXE", "INSTALL.COM", "README.TXT"}, make.string(),
                       environment_with({}), (folder / "zip.out").string(), false);
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) fail("zip failed making " + zip.string());
  }
  fs::remove_all(make);
}

const char comment_text[] = "Screened by the benchmark board.\r\n";

// A fresh drive for one run: UPLOAD with the first n uploads, FILES, BBS.
void lay_out(const fs::path& drive, const fs::path& uploads, int n) {
  fs::remove_all(drive);
  for (const char* dir : {"UPLOAD", "FILES", "BBS", "TOOLS"}) fs::create_directories(drive / dir);
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(uploads)) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  for (int i = 0; i < n; ++i) fs::copy_file(names[i], drive / "UPLOAD" / names[i].filename());
  write_text(drive / "BBS" / "COMMENT.TXT", comment_text);
}

struct bench_setup {
  fs::path base, drive, uploads, db;
  std::string tools, command;
};

void write_configuration(const fs::path& drive) {
  const char* values[] = {"C:\\UPLOAD",     "WORK",     "SPARES",           "T:\\SCAN.EXE",
                          "T:\\PKUNZIP.EXE", " *.com *.exe *.ovr", " /NOMEM", "T:\\LHA.EXE",
                          "T:\\PAK.EXE",     " e",       "T:\\ARJ.EXE",      "C:\\BBS\\VORKELT.LOG",
                          "T:\\PKZIP.EXE",   "C:\\FILES", "C:\\BBS\\COMMENT.TXT"};
  std::string cfg;
  for (const char* v : values) cfg += std::string(v) + ";\r\n";
  cfg += "\r\n";
  write_text(drive / "BBS" / "VORKELT.CFG", cfg);
}

size_t count_files(const fs::path& folder) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) ++n;
  return n;
}

// One run of the screener takes at most this many archives of a type; the
// rest wait for the next run.
constexpr int one_pass = 254;

void check_outcome(const char* who, const run_result& r, const fs::path& drive, int n, const fs::path& output) {
  bool ended = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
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

run_result screener_run(const bench_setup& s, const options& o, int n, bool sample_memory) {
  lay_out(s.drive, s.uploads, n);
  fs::copy_file(s.command, s.drive / "TOOLS" / "COMMAND.COM");
  fs::permissions(s.drive / "TOOLS" / "COMMAND.COM", fs::perms(0755));
  write_configuration(s.drive);
  std::vector<std::string> env = environment_with({"VORKELT_DRIVES=C=" + s.drive.string() + ";T=" + s.tools,
                                                   "VORKELT_CLAMAV_DB=" + s.db.string(), "VORKELT_CLAMD_CONF",
                                                   "COMSPEC=C:\\TOOLS\\COMMAND.COM"});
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
                     (s.drive / "BBS").string(), environment_with({}), output.string(), false);
  check_outcome("loop", r, s.drive, n, output);
  return r;
}

std::string first_line_of(const std::vector<std::string>& argv) {
  fs::path out = fs::temp_directory_path() / ("vorkelt-bench-version-" + std::to_string(getpid()));
  run(argv, "/", environment_with({}), out.string(), false);
  std::ifstream f(out);
  std::string line;
  std::getline(f, line);
  fs::remove(out);
  while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
  return line;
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
