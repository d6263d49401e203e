#include "proof/bench/bench.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/host_child.h"
#include "proof/proof_configuration.h"

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "vorkelt-bench: " << why << "\n";
  std::exit(1);
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) fail("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

uint64_t next_random(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Every archive different, each with two programs and a text,
// made by the real zip from files of a few kilobytes.
void make_uploads(const fs::path& folder, int count) {
  fs::path make = folder / "make";
  fs::create_directories(make);
  fs::create_directories(folder / "uploads");
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < count; ++i) {
    std::string program = "MZ program " + std::to_string(i) + "\r\n", text, installer = "MZ installer\r\n";
    for (int k = 0; k < 4000; ++k)
      program.push_back(static_cast<char>('A' + next_random(state) % 16));  // packs about 2:1
    for (int k = 0; k < 40; ++k)
      text += "Line " + std::to_string(k) + " of the description of archive " + std::to_string(i) + ".\r\n";
    write_text(make / "PROG.EXE", program);
    write_text(make / "INSTALL.COM", installer);
    write_text(make / "README.TXT", text);
    char name[32];
    std::snprintf(name, sizeof name, "UP%06d.ZIP", i % 1000000);
    fs::path zip = folder / "uploads" / name;
    host_child_job job;
    job.argv = {"zip", "-q", "-X", zip.string(), "PROG.EXE", "INSTALL.COM", "README.TXT"};
    job.cwd = make.string();
    job.stdout_mode = host_output_discard;
    if (!host_child_passed(run_host_child(job))) fail("zip failed making " + zip.string());
  }
  fs::remove_all(make);
}

// Members of a fixed size, so a larger upload has more of them rather than
// larger ones, and what the tools hold for one member stays the same: the
// figure that should stay flat is then ours. Half of them programs, which
// are extracted and scanned, half data, which are only tested.
constexpr int large_member_mib = 5;

int make_large_upload(const fs::path& folder, int mb) {
  fs::path make = folder / "make";
  fs::create_directories(make);
  fs::create_directories(folder / "uploads");
  int members = std::max(1, mb / large_member_mib);
  std::vector<std::string> argv = {"zip", "-q", "-X", "-0", (folder / "uploads" / "LARGE.ZIP").string()};
  uint64_t state = 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(mb);
  std::vector<uint64_t> block(large_member_mib * (1 << 20) / sizeof(uint64_t));
  for (int m = 0; m < members; ++m) {
    for (uint64_t& word : block) word = next_random(state);
    char name[32];
    std::snprintf(name, sizeof name, m % 2 ? "DATA%04d.DAT" : "PROG%04d.EXE", m);
    std::ofstream f(make / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof block[0]));
    if (!f) fail("cannot write " + (make / name).string());
    argv.push_back(name);
  }
  host_child_job job;
  job.argv = argv;
  job.cwd = make.string();
  job.stdout_mode = host_output_discard;
  job.timeout_seconds = 900;
  if (!host_child_passed(run_host_child(job))) fail("zip failed making the large upload");
  fs::remove_all(make);
  return members;
}

namespace {

const char comment_text[] = "Screened by the benchmark board.\r\n";

}  // namespace

// A file area's earlier uploads: names no upload of the bench has.
std::string published_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "PB%06d.ZIP", i % 1000000);
  return name;
}

void lay_out(const fs::path& drive, const fs::path& uploads, int n, int published) {
  // Making thousands of files for every run would take longer than the
  // run: a destination that held exactly them is kept.
  fs::path files_kept = drive.parent_path() / "published";
  bool keep =
      published > 0 && fs::exists(drive / "FILES") && count_files(drive / "FILES") >= static_cast<size_t>(published);
  if (keep) {
    fs::remove_all(files_kept);
    fs::rename(drive / "FILES", files_kept);
  }
  fs::remove_all(drive);
  for (const char* dir : {"UPLOAD", "BBS", "TOOLS"}) fs::create_directories(drive / dir);
  if (keep) {
    fs::rename(files_kept, drive / "FILES");
    for (const auto& e : fs::directory_iterator(drive / "FILES"))
      if (e.path().filename().string().rfind("PB", 0) != 0) fs::remove(e.path());
  } else {
    fs::create_directories(drive / "FILES");
    for (int i = 0; i < published; ++i) write_text(drive / "FILES" / published_name(i), "published\r\n");
  }
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(uploads)) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  for (int i = 0; i < n; ++i) fs::copy_file(names[i], drive / "UPLOAD" / names[i].filename());
  write_text(drive / "BBS" / "COMMENT.TXT", comment_text);
}

void write_configuration(const fs::path& drive) {
  write_text(drive / "BBS" / "VORKELT.CFG", configuration_text(proof_configuration("C:\\FILES")));
}

size_t count_files(const fs::path& folder) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) ++n;
  return n;
}
