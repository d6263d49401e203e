#include "proof/faults_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

const char fault_comment[] = "Screened by the proof drive.\r\nCall again soon.\r\n";
const char fault_main_comment[] = "Screened by the proof drive.\r\nCall again soon.\r\n";
const char fault_arj_comment[] = "Screened by the proof drive.\r\n";

namespace {

std::string drive_map(const fault_drive& drive) {
  std::string map;
  for (const auto& [letter, folder] : drive.drives) {
    if (!map.empty()) map += ";";
    map += letter + "=" + folder;
  }
  return map;
}

}  // namespace

fault_drive make_fault_drive(const std::string& tag) {
  fault_drive drive;
  drive.base = make_scratch_dir("faults-" + tag);
  drive.c = drive.base + "/c";
  drive.bbs = drive.c + "/BBS";
  drive.upload = drive.c + "/UPLOAD";
  drive.files = drive.c + "/FILES";
  drive.tools = drive.c + "/TOOLS";
  drive.fakebin = drive.base + "/fakebin";
  for (const std::string& dir : {drive.c, drive.bbs, drive.upload, drive.files, drive.tools, drive.fakebin,
                                 drive.c + "/ORACLE"})
    mkdir(dir.c_str(), 0755);
  drive.drives = {{"C", drive.c}, {"T", bin_path("tools")}};
  install_program(bin_path("vorkelt-command"), drive.tools + "/COMMAND.COM");
  drive.clamdb = write_eicar_database(drive.base + "/clamdb");
  write_file(drive.bbs + "/COMMENT.TXT", fault_comment);
  drive.values = {{0, "C:\\UPLOAD"},          {1, "WORK"},
                  {2, "SPARES"},              {3, "T:\\SCAN.EXE"},
                  {4, "T:\\PKUNZIP.EXE"},     {5, " *.com *.exe *.ovr"},
                  {6, " /NOMEM"},             {7, "T:\\LHA.EXE"},
                  {8, "T:\\PAK.EXE"},         {9, " e"},
                  {10, "T:\\ARJ.EXE"},        {11, "C:\\BBS\\VORKELT.LOG"},
                  {12, "T:\\PKZIP.EXE"},      {13, "C:\\FILES"},
                  {14, "C:\\BBS\\COMMENT.TXT"}};
  write_fault_configuration(drive);
  return drive;
}

void remove_fault_drive(const fault_drive& drive) {
  if (!drive.base.empty()) remove_tree(drive.base);
}

void write_fault_configuration(const fault_drive& drive) {
  std::string cfg;
  for (int slot = 0; slot < 16; ++slot) {
    auto it = drive.values.find(slot);
    if (it != drive.values.end() && !it->second.empty()) cfg += it->second + ";";
    cfg += "\r\n";
  }
  write_file(drive.bbs + "/VORKELT.CFG", cfg);
}

void install_program(const std::string& from, const std::string& to) {
  std::string bytes = read_file(from);
  ASSERT_FALSE(bytes.empty()) << "missing " << from;
  write_file(to, bytes);
  chmod(to.c_str(), 0755);
}

void install_fake_linux_tool(const fault_drive& drive, const std::string& name, const std::string& mode) {
  install_program(bin_path("test-tools/faults_fake_program"), drive.fakebin + "/" + name);
  write_file(drive.fakebin + "/" + name + ".mode", mode);
}

run_outcome run_fault_screener(const fault_drive& drive, const std::string& stdin_text, const kill_point& kill,
                               int timeout_seconds, void (*pause_action)(void*), void* pause_context) {
  run_outcome outcome;
  // What the killed screener leaves running becomes our child, so the test
  // can wait for it before it looks at the disk.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::string stdin_file = drive.base + "/stdin.txt";
  write_file(stdin_file, stdin_text);
  std::vector<std::string> changes = {"VORKELT_DRIVES=" + drive_map(drive), "VORKELT_CLAMAV_DB=" + drive.clamdb,
                                      "VORKELT_CLAMD_CONF", "COMSPEC=C:\\TOOLS\\COMMAND.COM",
                                      "PATH=" + drive.fakebin + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
  changes.insert(changes.end(), drive.env.begin(), drive.env.end());
  std::vector<std::string> env = child_environment(changes);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = bin_path("vorkelt");

  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return outcome;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open(stdin_file.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(out_pipe[1], 2) < 0 ||
        chdir(drive.bbs.c_str()) != 0)
      _exit(126);
    char* argv[] = {program.data(), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    return outcome;
  }

  auto started = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  bool watch_file = !kill.file.empty();
  bool screener_ended = false, pipe_open = true;
  int status = 0;
  char buffer[65536];
  while (pipe_open || !screener_ended) {
    if (seconds() > timeout_seconds && !outcome.timed_out) {
      outcome.timed_out = true;
      if (!screener_ended) ::kill(-pid, SIGKILL);
    }
    if (pipe_open) {
      // The file trigger is polled without waiting, so the kill comes while
      // the screener is still writing that file.
      pollfd p = {out_pipe[0], POLLIN, 0};
      int ready = poll(&p, 1, watch_file && !outcome.triggered ? 0 : 20);
      if (ready > 0) {
        ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n > 0) outcome.out.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) pipe_open = false;
      }
    } else {
      usleep(2000);
    }
    if (!outcome.triggered && !screener_ended) {
      bool now = false;
      if (kill.occurrence > 0) {
        size_t count = 0;
        for (size_t p = outcome.out.find(kill.line); p != std::string::npos;
             p = outcome.out.find(kill.line, p + kill.line.size()))
          ++count;
        now = count >= static_cast<size_t>(kill.occurrence);
      } else if (watch_file) {
        struct stat st;
        now = stat(kill.file.c_str(), &st) == 0 && st.st_size >= kill.min_size;
      }
      if (now) {
        outcome.triggered = true;
        if (kill.pause_only) {
          ::kill(pid, SIGSTOP);
          if (pause_action != nullptr) pause_action(pause_context);
          ::kill(pid, SIGCONT);
        } else {
          ::kill(pid, SIGKILL);
        }
      }
    }
    if (!screener_ended) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) screener_ended = true;
    }
  }
  close(out_pipe[0]);
  // Reap whatever the screener left behind (reparented to us).
  for (;;) {
    int other = 0;
    pid_t r = waitpid(-1, &other, WNOHANG);
    if (r > 0) continue;
    if (r < 0 && errno == ECHILD) break;
    if (seconds() > timeout_seconds + 30) break;
    usleep(2000);
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

std::string answers_for_leftovers(const fault_drive& drive) {
  // Directories a stopped run recorded as its own are cleaned away without
  // a question.
  std::string record = read_file(drive.bbs + "/VORKELT.STA");
  auto recorded = [&](const std::string& dir) { return record.find(" " + dir + "\n") != std::string::npos; };
  bool work = path_exists(drive.upload + "/WORK") && !recorded(drive.upload + "/WORK");
  bool spares = path_exists(drive.upload + "/SPARES") && !recorded(drive.upload + "/SPARES");
  std::string answers;
  if (work) answers += "y\n";
  if (spares) {
    answers += "y\n";
    for (int i = 0; i < 100; ++i) answers += "n\n";
  }
  return answers;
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
