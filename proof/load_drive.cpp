#include "proof/load_drive.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>

#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

const char load_comment[] = "Screened under load by the proof drive.\r\n";

namespace {

void copy_program(const std::string& from, const std::string& to) {
  write_file(to, read_file(from));
  chmod(to.c_str(), 0755);
}

std::string drive_map(const load_drive& drive) {
  std::string map = "C=" + drive.c + ";T=" + bin_path("tools");
  if (!drive.d.empty()) map += ";D=" + drive.d;
  return map;
}

}  // namespace

load_drive make_load_drive(const std::string& tag) {
  load_drive drive;
  drive.base = make_scratch_dir("load-" + tag);
  drive.c = drive.base + "/c";
  drive.upload = drive.c + "/UPLOAD";
  for (const char* dir : {"", "/BBS", "/UPLOAD", "/FILES", "/TOOLS"}) mkdir((drive.c + dir).c_str(), 0755);
  copy_program(bin_path("vorkelt-command"), drive.c + "/TOOLS/COMMAND.COM");
  drive.clamdb = write_eicar_database(drive.base + "/clamdb");
  write_file(drive.c + "/BBS/COMMENT.TXT", load_comment);
  write_load_configuration(drive);
  return drive;
}

void use_destination_drive(load_drive& drive, const std::string& host_dir) {
  drive.d = host_dir;
  mkdir((host_dir + "/FILES").c_str(), 0755);
  drive.destination_dos = "D:\\FILES";
  write_load_configuration(drive);
}

void write_load_configuration(const load_drive& drive) {
  const std::string values[] = {"C:\\UPLOAD",          "WORK",
                                "SPARES",              "T:\\SCAN.EXE",
                                "T:\\PKUNZIP.EXE",     " *.com *.exe *.ovr",
                                " /NOMEM",             "T:\\LHA.EXE",
                                "T:\\PAK.EXE",         " e",
                                "T:\\ARJ.EXE",         "C:\\BBS\\VORKELT.LOG",
                                "T:\\PKZIP.EXE",       drive.destination_dos,
                                "C:\\BBS\\COMMENT.TXT"};
  std::string cfg;
  for (const std::string& v : values) cfg += v + ";\r\n";
  cfg += "\r\n";
  write_file(drive.c + "/BBS/VORKELT.CFG", cfg);
}

void remove_load_drive(const load_drive& drive) {
  if (!drive.base.empty()) remove_tree(drive.base);
}

screener_outcome run_load_screener(const load_drive& drive, int timeout_seconds, bool without_leak_check) {
  screener_outcome outcome;
  std::vector<std::string> changes = {"VORKELT_DRIVES=" + drive_map(drive), "VORKELT_CLAMAV_DB=" + drive.clamdb,
                                      "VORKELT_CLAMD_CONF", "COMSPEC=C:\\TOOLS\\COMMAND.COM"};
  if (without_leak_check) changes.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<std::string> env = child_environment(changes);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = bin_path("vorkelt");
  std::vector<char*> argv = {program.data(), nullptr};

  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return outcome;
  std::string bbs = drive.c + "/BBS";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, bbs.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no controlling terminal, so the console is
  // standard output, and the whole group can be killed at the time limit.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  auto started = std::chrono::steady_clock::now();
  auto since_start = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    outcome.out = "cannot start " + program;
    return outcome;
  }

  std::string pending;
  char buffer[65536];
  for (;;) {
    int left_ms = static_cast<int>((timeout_seconds - since_start()) * 1000);
    if (left_ms <= 0) {
      kill(-pid, SIGKILL);
      outcome.out += "\n<killed at the time limit>\n";
      break;
    }
    pollfd p = {out_pipe[0], POLLIN, 0};
    int ready = poll(&p, 1, left_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    double now = since_start();
    outcome.out.append(buffer, static_cast<size_t>(n));
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      outcome.lines.push_back({line, now});
      pending.erase(0, end + 1);
    }
  }
  close(out_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.seconds = since_start();
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

size_t count_occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      struct stat st;
      std::string path = folder + "/" + e->d_name;
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}
