#include "proof/faults_drive.h"

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "proof/proof_configuration.h"
#include "proof/proof_drive.h"
#include "testing/started_child.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

const char fault_comment[] = "Screened by the proof drive.\r\nCall again soon.\r\n";
const char fault_main_comment[] = "Screened by the proof drive.\r\nCall again soon.\r\n";
const char fault_arj_comment[] = "Screened by the proof drive.\r\n";

fault_drive make_fault_drive(const std::string& tag) {
  proof_drive made = make_proof_drive("faults-" + tag, fault_comment);
  fault_drive drive;
  drive.base = made.base;
  drive.c = made.c;
  drive.bbs = made.bbs;
  drive.upload = made.upload;
  drive.files = made.files;
  drive.tools = made.tools;
  drive.clamdb = made.clamdb;
  drive.fakebin = drive.base + "/fakebin";
  for (const std::string& dir : {drive.fakebin, drive.c + "/ORACLE"}) mkdir(dir.c_str(), 0755);
  EXPECT_TRUE(made.command_installed) << "missing " << bin_path("vorkelt-command");
  drive.drives = {{"C", drive.c}, {"T", bin_path("tools")}};
  drive.values = proof_configuration("C:\\FILES");
  write_fault_configuration(drive);
  return drive;
}

void remove_fault_drive(const fault_drive& drive) {
  if (!drive.base.empty()) remove_tree(drive.base);
}

void write_fault_configuration(const fault_drive& drive) {
  write_file(drive.bbs + "/VORKELT.CFG", configuration_text(drive.values));
}

void install_program(const std::string& from, const std::string& to) {
  ASSERT_TRUE(copy_program(from, to)) << "missing " << from;
}

void install_fake_linux_tool(const fault_drive& drive, const std::string& name, const std::string& mode) {
  install_program(bin_path("test-tools/faults_fake_program"), drive.fakebin + "/" + name);
  write_file(drive.fakebin + "/" + name + ".mode", mode);
}

namespace {

// Whether the kill point is reached by what the screener wrote so far.
bool kill_point_reached(const kill_point& kill, const std::string& out, pid_t screener) {
  if (kill.occurrence > 0) return count_occurrences(out, kill.line) >= static_cast<size_t>(kill.occurrence);
  if (!kill.open_in.empty()) return biggest_open_in(screener, kill.open_in) >= kill.min_size;
  struct stat st;
  return !kill.file.empty() && stat(kill.file.c_str(), &st) == 0 && st.st_size >= kill.min_size;
}

}  // namespace

long long biggest_open_in(pid_t pid, const std::string& folder) {
  long long biggest = -1;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return biggest;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string link = fds + "/" + e->d_name;
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    // An unnamed file shows as "FOLDER/#INODE (deleted)".
    if (std::string(target).compare(0, folder.size() + 1, folder + "/") != 0) continue;
    struct stat st;
    if (stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > biggest) biggest = st.st_size;
  }
  closedir(dir);
  return biggest;
}

run_outcome run_fault_screener(const fault_drive& drive, const std::string& stdin_text, const kill_point& kill,
                               int timeout_seconds, void (*pause_action)(void*), void* pause_context) {
  run_outcome outcome;
  // What the killed screener leaves running becomes our child, so the test
  // can wait for it before it looks at the disk.
  adopt_orphans();

  start_job job;
  job.argv = {bin_path("vorkelt")};
  job.cwd = drive.bbs;
  job.input = child_input_file;
  job.input_path = drive.base + "/stdin.txt";
  write_file(job.input_path, stdin_text);
  job.env = screener_environment(drive_list(drive.drives), drive.clamdb);
  job.env.push_back("PATH=" + drive.fakebin + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  job.env.insert(job.env.end(), drive.env.begin(), drive.env.end());
  started_child screener;
  std::string error;
  if (!start_child(screener, job, error)) return outcome;

  auto started = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  bool watch_file = !kill.file.empty() || !kill.open_in.empty();
  bool screener_ended = false;
  child_end end;
  while (screener.output >= 0 || !screener_ended) {
    if (seconds() > timeout_seconds && !outcome.timed_out) {
      outcome.timed_out = true;
      if (!screener_ended) signal_child(screener, SIGKILL, true);
    }
    if (screener.output >= 0) {
      // The file trigger is polled without waiting, so the kill comes while
      // the screener is still writing that file.
      read_child_output(screener, watch_file && !outcome.triggered ? 0 : 20);
    } else {
      usleep(2000);
    }
    if (!outcome.triggered && !screener_ended && kill_point_reached(kill, screener.out, screener.pid)) {
      outcome.triggered = true;
      if (kill.pause_only) {
        signal_child(screener, SIGSTOP, false);
        if (pause_action != nullptr) pause_action(pause_context);
        signal_child(screener, SIGCONT, false);
      } else {
        signal_child(screener, SIGKILL, false);
      }
    }
    if (!screener_ended) screener_ended = child_has_ended(screener, end);
  }
  outcome.out = screener.out;
  // Reap whatever the screener left behind (reparented to us).
  reap_every_child(timeout_seconds + 30 - seconds());
  outcome.exit_code = end.exit_code;
  outcome.signal = end.signal;
  return outcome;
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) name += "/";
      names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void place_uploads(const fault_drive& drive, const std::vector<upload>& uploads) {
  for (const upload& u : uploads) write_file(drive.upload + "/" + u.name, u.bytes);
}

std::string recommented_bytes(const fault_drive& drive, const std::string& name, const std::string& bytes) {
  std::string oracle = drive.c + "/ORACLE";
  write_file(oracle + "/MAINCMNT.$$$", fault_main_comment);
  write_file(oracle + "/ARJCMT.$$$", fault_arj_comment);
  write_file(oracle + "/" + name, bytes);
  std::string ext = name.substr(name.rfind('.'));
  child_options o;
  o.cwd = oracle;
  o.env = {"VORKELT_DRIVES=C=" + drive.c + ";T=" + bin_path("tools")};
  o.stdin_null = false;
  std::string archive = "C:\\ORACLE\\" + name;
  if (ext == ".ZIP") {
    o.argv = {bin_path("tools/pkzip.exe"), "-z", archive};
    o.stdin_data = fault_main_comment;
  } else if (ext == ".ARC" || ext == ".PAK") {
    o.argv = {bin_path("tools/pak.exe"), "h", archive};
    o.stdin_data = "@C:\\ORACLE\\MAINCMNT.$$$\r\n";
  } else if (ext == ".ARJ") {
    o.argv = {bin_path("tools/arj.exe"), "c", archive};
    o.stdin_data = "!C:\\ORACLE\\ARJCMT.$$$\r\n";
  } else {
    return bytes;  // never re-commented
  }
  run_child(o);  // a failed re-comment leaves the archive as it was, as in a run
  std::string result = read_file(oracle + "/" + name);
  unlink((oracle + "/" + name).c_str());
  return result;
}

std::string comparable_bytes(const std::string& name, const std::string& bytes) {
  std::string b = bytes;
  bool arj = name.size() > 4 && name.compare(name.size() - 4, 4, ".ARJ") == 0;
  if (!arj || b.size() < 4 || static_cast<unsigned char>(b[0]) != 0x60 || static_cast<unsigned char>(b[1]) != 0xEA)
    return b;
  size_t basic = static_cast<unsigned char>(b[2]) | (static_cast<unsigned char>(b[3]) << 8);
  // Modification stamp at 16..19 of the main header, its CRC right after it.
  for (size_t i = 16; i < 20 && i < b.size(); ++i) b[i] = 0;
  for (size_t i = 4 + basic; i < 8 + basic && i < b.size(); ++i) b[i] = 0;
  return b;
}

std::string fingerprint(const std::string& bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%zu bytes crc %08x", bytes.size(), static_cast<unsigned>(crc32_of(bytes)));
  return text;
}

void make_with_tool(const std::string& cwd, const std::vector<std::string>& argv) {
  child_options o;
  o.argv = argv;
  o.cwd = cwd;
  child_result r = run_child(o);
  ASSERT_EQ(0, r.exit_code) << argv[0] << " failed: " << r.out << r.err;
}

std::string damaged(const std::string& bytes, const std::string& inside) {
  std::string b = bytes;
  size_t at = b.find(inside);
  EXPECT_NE(std::string::npos, at) << "no '" << inside << "' to damage";
  if (at != std::string::npos) b[at + inside.size() / 2] ^= 0x20;
  return b;
}

std::string mount_tmpfs(const std::string& dir, long long bytes) {
  mkdir(dir.c_str(), 0755);
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("vorkelt-proof", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("mount(2) of a tmpfs on ") + dir + " was refused: " + std::strerror(errno);
  return "";
}

void unmount(const std::string& dir) {
  if (umount2(dir.c_str(), MNT_DETACH) != 0) std::fprintf(stderr, "umount %s: %s\n", dir.c_str(), std::strerror(errno));
}

bool can_mount_tmpfs(const std::string& probe_dir, std::string& why_not) {
  if (geteuid() != 0) {
    why_not = "not root: a tmpfs cannot be mounted";
    return false;
  }
  why_not = mount_tmpfs(probe_dir, 1 << 20);
  if (!why_not.empty()) return false;
  unmount(probe_dir);
  return true;
}
