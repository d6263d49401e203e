/*
 * Builds a scratch drive for a test, runs the screener on it with an optional kill or pause, and
 * checks afterwards where each upload stands and with which bytes. A run goes through one polling
 * loop that reads the console, tests the kill point and strikes; the victims come from walking
 * /proc. The adopted orphans are reaped before the outcome is returned, so the checks on the disk
 * must come after the run, not from another thread. Expected bytes come from re-commenting a copy
 * on the same drive, and archives are compared with their time-dependent bytes masked. The helpers
 * for mounts and fake tools produce the faults themselves.
 */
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
#include <cstdlib>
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
const char* const run_temporary_files[5] = {"MAINCMNT.$$$", "ARJCMT.$$$", "ARJRSP.&&&", "PAKRSP.&&&", "SCANDB.$$$"};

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
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // returns the drive. A missing interpreter marks the test as failed, but the drive is still
  // built and returned.
  EXPECT_TRUE(made.command_installed) << "missing " << bin_path("vorkelt-command");
  drive.drives = {{"C", drive.c}, {"T", bin_path("tools")}};
  drive.values = proof_configuration("C:\\FILES");
  // The file is written from drive.values as they are now. A test that changes a slot later must
  // call write_fault_configuration again before its run.
  write_fault_configuration(drive);
  return drive;
}

void remove_fault_drive(const fault_drive& drive) {
  // A default-constructed drive has an empty base; the check keeps an empty path from reaching
  // remove_tree.
  if (!drive.base.empty()) remove_tree(drive.base);
}

void write_fault_configuration(const fault_drive& drive) {
  write_file(drive.bbs + "/VORKELT.CFG", configuration_text(drive.values));
}

void install_program(const std::string& from, const std::string& to) {
  // ASSERT leaves only this function. The caller runs on with the test marked as failed, so a
  // caller that depends on the program has to check for that itself.
  ASSERT_TRUE(copy_program(from, to)) << "missing " << from;
}

void install_fake_linux_tool(const fault_drive& drive, const std::string& name, const std::string& mode) {
  // The fake must be a real copy under the tool's name, not a symbolic link: it finds its mode
  // file through /proc/self/exe, which resolves links and would lead to the mode file of the
  // link's target.
  install_program(bin_path("test-tools/faults_fake_program"), drive.fakebin + "/" + name);
  write_file(drive.fakebin + "/" + name + ".mode", mode);
}

namespace {

// Whether the kill point is reached by what the screener wrote so far, or
// by the time since its start.
bool kill_point_reached(const kill_point& kill, const std::string& out, pid_t screener, double seconds) {
  // The first trigger that is set decides, in the order time, console line, open file, named file;
  // the later ones are then not looked at. A default kill_point sets none of them, so this stays
  // false and the run goes to its own end.
  if (kill.after_seconds >= 0) return seconds >= kill.after_seconds;
  // At least, not exactly: one read of the console may bring several matching lines at once, and
  // the count could step over the wanted number.
  if (kill.occurrence > 0) return count_occurrences(out, kill.line) >= static_cast<size_t>(kill.occurrence);
  // With no file open there the size is -1, so even min_size 0 waits until a file is open.
  if (!kill.open_in.empty()) return biggest_open_in(screener, kill.open_in) >= kill.min_size;
  struct stat st;
  return !kill.file.empty() && stat(kill.file.c_str(), &st) == 0 && st.st_size >= kill.min_size;
}

// Every live process below pid, parents before their children, found
// through each thread's children list. An ended one not yet reaped is left
// out: there is nothing in it to kill.
std::vector<pid_t> live_descendants(pid_t pid) {
  std::vector<pid_t> found;
  std::vector<pid_t> parents = {pid};
  // Walks by index because parents grows inside the loop, which would invalidate iterators. The
  // order is breadth first: the children of pid come before their own children.
  for (size_t next = 0; next < parents.size(); ++next) {
    std::string task = "/proc/" + std::to_string(parents[next]) + "/task";
    // The kernel lists a child under the thread that created it, so each thread has to be asked.
    // folder_entries ends a directory's name with "/", which is why "children" is appended without
    // one.
    for (const std::string& thread : folder_entries(task)) {
      std::string children = read_file(task + "/" + thread + "children");
      const char* p = children.c_str();
      char* end = nullptr;
      // strtol leaves end at p when no number follows, which ends the loop, also for an empty
      // list. "412 415 " gives 412, then 415, then stops.
      for (long child = std::strtol(p, &end, 10); end != p; child = std::strtol(p, &end, 10)) {
        p = end;
        std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
        // The program's name stands in parentheses and may itself hold spaces or parentheses, so
        // the last ") " is the sure end of it. In "415 (unzip) S 412" it is at 10 and the state
        // letter at 12.
        size_t state = stat.rfind(") ");
        if (state == std::string::npos || stat.compare(state + 2, 1, "Z") == 0) continue;
        parents.push_back(static_cast<pid_t>(child));
        found.push_back(static_cast<pid_t>(child));
      }
    }
  }
  return found;
}

std::string command_line_of(pid_t pid) {
  std::string line = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  // The kernel ends each argument with a NUL. As spaces they make one readable line, and the last
  // one is cut off. A zombie has no command line and gives an empty string.
  std::replace(line.begin(), line.end(), '\0', ' ');
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Its command line, state and what it waits in, for a report.
std::string process_state(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t state = stat.rfind(") ");
  std::string wchan = read_file("/proc/" + std::to_string(pid) + "/wchan");
  return std::to_string(pid) + " " + command_line_of(pid) + " (state " +
         (state == std::string::npos ? "?" : stat.substr(state + 2, 1)) + ", waiting in " +
         (wchan.empty() ? "-" : wchan) + ")";
}

std::string program_of(pid_t pid) {
  char target[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
  // readlink writes no closing NUL, so the length comes from its result. An empty string means the
  // link could not be read, for instance because the process has ended.
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

pid_t parent_of(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t state = stat.rfind(") ");
  // The parent's number follows the state letter and a space, four characters after the
  // parenthesis: in "415 (unzip) S 412" that is position 14, giving 412. Returns 0 when the text
  // has no such place.
  return state == std::string::npos ? 0 : static_cast<pid_t>(std::atol(stat.c_str() + state + 4));
}

// A process that is still its parent's program (a fork on its way to its
// program, or the leak checker's tracer that a sanitized build clones at
// its exit, whose death leaves the parent waiting for ever) is no tool of
// the run's; one with no memory left is ending anyway.
bool may_be_struck(pid_t pid) {
  // Between fork and exec the child's exe link still names its parent's file, and that equality is
  // what is tested. It also passes over a tool that has started its own program again as a child.
  std::string program = program_of(pid);
  return !program.empty() && program != program_of(parent_of(pid)) && !command_line_of(pid).empty();
}

void strike(const kill_point& kill, const started_child& screener, run_outcome& outcome) {
  if (kill.target != kill_descendant) {
    signal_child(screener, SIGKILL, kill.target == kill_group);
    return;
  }
  // The list is taken at the moment of the kill, and outcome.descendants counts only what may be
  // struck. When that is 0 nothing is killed, though the kill point still counts as triggered.
  std::vector<pid_t> below = live_descendants(screener.pid);
  below.erase(std::remove_if(below.begin(), below.end(), [](pid_t pid) { return !may_be_struck(pid); }), below.end());
  outcome.descendants = static_cast<int>(below.size());
  if (below.empty()) return;
  // Any pick is valid: with three candidates, pick 7 takes index 1. Which process that is depends
  // on what is alive at that moment, so the same pick can strike another one in another run.
  pid_t victim = below[kill.pick % below.size()];
  // Read before the kill, since a dead process has no command line left to report.
  outcome.struck = std::to_string(victim) + " " + command_line_of(victim);
  // The "::" is needed because the parameter named kill hides the system call.
  if (::kill(victim, SIGKILL) != 0) outcome.descendants = 0;  // it ended meanwhile: nothing was struck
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
    // One byte is kept back for the NUL added below.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    // An unnamed file shows as "FOLDER/#INODE (deleted)".
    if (std::string(target).compare(0, folder.size() + 1, folder + "/") != 0) continue;
    struct stat st;
    // stat goes through the descriptor's link to the open file itself, so the size is found even
    // when the file no longer has a name.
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
  // PATH is searched from the left, so a fake in fakebin hides the real tool of that name, while
  // names without a fake still reach the system's own.
  job.env.push_back("PATH=" + drive.fakebin + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  job.env.insert(job.env.end(), drive.env.begin(), drive.env.end());
  started_child screener;
  std::string error;
  // A screener that did not start gives the default outcome: exit code -1 with signal 0 and
  // nothing triggered, unlike a killed one, whose signal is set.
  if (!start_child(screener, job, error)) return outcome;

  auto started = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  bool watch_file = !kill.file.empty() || !kill.open_in.empty();
  bool by_time = kill.after_seconds >= 0;
  bool screener_ended = false;
  child_end end;
  // Both conditions are needed. Output can still arrive after the screener has ended, from
  // children that hold its console, and the screener can close its output before it ends.
  while (screener.output >= 0 || !screener_ended) {
    // timed_out also makes this happen once only; the loop then goes on until the output is closed
    // and the end is seen.
    if (seconds() > timeout_seconds && !outcome.timed_out) {
      outcome.timed_out = true;
      // What it waits for, for the report of a hang.
      screener.out += "\n[the timeout came; still running:";
      if (!screener_ended) screener.out += "\n  " + process_state(screener.pid);
      for (pid_t below : live_descendants(screener.pid)) screener.out += "\n  " + process_state(below);
      screener.out += "]\n";
      if (!screener_ended) signal_child(screener, SIGKILL, true);
    }
    // The file trigger is polled without waiting, so the kill comes while
    // the screener is still writing that file; the time trigger waits no
    // longer than its moment.
    int wait_ms = 20;
    if (!outcome.triggered && watch_file) wait_ms = 0;
    // With after_seconds 1.5 and 1.492 seconds gone it waits about 8 ms; once the moment has
    // passed, the clamp turns the negative rest into 0. A time set together with a file wins, as
    // it does in kill_point_reached.
    if (!outcome.triggered && by_time)
      wait_ms = std::clamp(static_cast<int>((kill.after_seconds - seconds()) * 1000), 0, 20);
    if (screener.output >= 0) {
      read_child_output(screener, wait_ms);
    } else {
      // With the output closed there is nothing to wait on, so a short sleep keeps the loop from
      // spinning until the screener ends.
      usleep(2000);
    }
    if (!outcome.triggered && !screener_ended && kill_point_reached(kill, screener.out, screener.pid, seconds())) {
      // Set before acting, so a run is struck or paused once at most, even though a line or size
      // trigger stays true afterwards.
      outcome.triggered = true;
      outcome.kill_seconds = seconds();
      outcome.last_line = last_console_line(screener.out);
      if (kill.pause_only) {
        // Only the screener is stopped; its children run on. pause_action runs in this thread and
        // the screener continues when it returns, so the action must not wait for progress of the
        // screener.
        signal_child(screener, SIGSTOP, false);
        if (pause_action != nullptr) pause_action(pause_context);
        signal_child(screener, SIGCONT, false);
      } else {
        strike(kill, screener, outcome);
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

std::string last_console_line(const std::string& out) {
  // Trailing blank lines are skipped first. For "A\nB\r\n" the end is the B, the line break before
  // it is at 1, and the result is "B". An unfinished last line counts as well.
  size_t end = out.find_last_not_of("\r\n");
  if (end == std::string::npos) return std::string();
  size_t begin = out.find_last_of('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return out.substr(begin, end + 1 - begin);
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      // lstat does not follow links, so a symbolic link to a directory is listed without the "/".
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

// The pointer leads into the caller's vector and is good only while that vector lives and is not
// changed; null means no upload has that name.
const upload* find_upload(const std::vector<upload>& uploads, const std::string& name) {
  for (const upload& u : uploads)
    if (u.name == name) return &u;
  return nullptr;
}

namespace {

// A run killed while an upload is pinned leaves it in the screener's private
// folder in the target directory, which the next run empties first.
std::string pinned_place(const fault_drive& drive, const std::string& name) {
  for (const std::string& entry : folder_entries(drive.upload)) {
    // 9 is the length of ".vorkelt-". The "/" at the end of the entry shows a directory and serves
    // as the separator in the path built next.
    if (entry.compare(0, 9, ".vorkelt-") != 0 || entry.back() != '/') continue;
    std::string path = drive.upload + "/" + entry + name;
    if (path_exists(path)) return path;
  }
  return std::string();
}

// Whether bytes are the upload as uploaded or as its re-comment leaves it.
bool as_uploaded_or_screened(const upload& u, const std::string& bytes) {
  // Both sides go through comparable_bytes, so an ARJ re-commented at another time still matches.
  std::string now = comparable_bytes(u.name, bytes);
  return now == comparable_bytes(u.name, u.bytes) || now == comparable_bytes(u.name, u.screened);
}

}  // namespace

void expect_nothing_lost(const fault_drive& drive, const std::vector<upload>& uploads, const std::string& when,
                         int may_be_unfinished) {
  int unfinished = 0;
  for (const upload& u : uploads) {
    std::string pinned = pinned_place(drive, u.name);
    if (!pinned.empty()) {
      EXPECT_FALSE(path_exists(drive.upload + "/" + u.name)) << u.name << " is both pinned and waiting " << when;
      std::string now = read_file(pinned);
      EXPECT_TRUE(as_uploaded_or_screened(u, now))
          << u.name << " set aside is damaged " << when << ": " << fingerprint(now);
      continue;
    }
    // Standing in both places is accepted here, unlike in expect_screened_once, since a kill can
    // fall between publishing a copy and removing the original.
    bool in_target = path_exists(drive.upload + "/" + u.name);
    bool in_destination = path_exists(drive.files + "/" + u.name);
    EXPECT_TRUE(in_target || in_destination) << u.name << " is lost " << when;
    if (in_target) {
      std::string now = read_file(drive.upload + "/" + u.name);
      EXPECT_TRUE(as_uploaded_or_screened(u, now))
          << u.name << " in the target directory is damaged " << when << ": " << fingerprint(now);
    }
    if (in_destination) {
      std::string now = read_file(drive.files + "/" + u.name);
      EXPECT_TRUE(u.passes) << u.name << " was published " << when;
      std::string comparable = comparable_bytes(u.name, now);
      // The allowance is spent only on an upload that differs from its screened form and equals
      // what came in. One that a re-comment leaves unchanged uses none of it.
      if (comparable != comparable_bytes(u.name, u.screened) && comparable == comparable_bytes(u.name, u.bytes) &&
          unfinished < may_be_unfinished) {
        ++unfinished;
        continue;
      }
      EXPECT_EQ(fingerprint(comparable_bytes(u.name, u.screened)), fingerprint(comparable_bytes(u.name, now)))
          << u.name << " stands in the destination incomplete " << when;
    }
  }
}

// In the target only the held uploads and the reports of archives moved
// just before a kill.
void expect_screened_once(const fault_drive& drive, const std::vector<upload>& uploads, int may_be_unfinished) {
  std::vector<std::string> passed;
  int unfinished = 0;
  for (const upload& u : uploads) {
    bool in_target = path_exists(drive.upload + "/" + u.name);
    bool in_destination = path_exists(drive.files + "/" + u.name);
    EXPECT_NE(in_target, in_destination) << u.name << " must be in exactly one place";
    std::string now = read_file((in_destination ? drive.files : drive.upload) + "/" + u.name);
    bool as_screened = comparable_bytes(u.name, now) == comparable_bytes(u.name, u.screened);
    bool held_instead = u.passes && in_target;
    // Excuses two cases while the allowance lasts: a passing upload still held in the target, and
    // an upload without its re-comment. The last condition keeps an upload that must not pass from
    // being excused when it stands in the destination. The bytes must still be one of the two
    // known forms.
    if (in_target != in_destination && (held_instead || !as_screened) && unfinished < may_be_unfinished &&
        (u.passes || in_target)) {
      ++unfinished;
      EXPECT_TRUE(as_uploaded_or_screened(u, now))
          << u.name << (in_target ? " held" : " published") << " is damaged: " << fingerprint(now);
      // Published without its re-comment, it still belongs in the list compared with the
      // destination folder below.
      if (in_destination) passed.push_back(u.name);
      continue;
    }
    EXPECT_EQ(u.passes, in_destination) << u.name << (u.passes ? " was not moved" : " was published");
    EXPECT_EQ(fingerprint(comparable_bytes(u.name, u.screened)), fingerprint(comparable_bytes(u.name, now)))
        << u.name << " is not the screened upload";
    if (u.passes && in_destination) passed.push_back(u.name);
  }
  // folder_entries returns sorted names, while uploads come in the test's own order.
  std::sort(passed.begin(), passed.end());
  EXPECT_EQ(passed, folder_entries(drive.files)) << "the destination holds more than the moved uploads";
  for (const std::string& entry : folder_entries(drive.upload)) {
    if (find_upload(uploads, entry) != nullptr) continue;  // held, judged above
    // A report carries its archive's name with the ending ".@@@". For "FOO.@@@" dot is 3:
    // "FOO.ZIP" matches in its first three characters and has its dot at 3, while "FOOBAR.ZIP" has
    // a "B" there and does not count.
    size_t dot = entry.rfind(".@@@");
    bool stale_report = dot != std::string::npos && dot + 4 == entry.size();
    bool of_moved = false;
    if (stale_report)
      for (const upload& m : uploads)
        if (m.passes && m.name.compare(0, dot, entry, 0, dot) == 0 && m.name[dot] == '.') of_moved = true;
    EXPECT_TRUE(stale_report && of_moved) << "left in the target directory: " << entry;
  }
  for (const char* name : run_temporary_files)
    EXPECT_FALSE(path_exists(drive.bbs + "/" + name)) << name << " left in the start directory";
  // The record of the private folders names none once every upload is back.
  EXPECT_FALSE(path_exists(drive.bbs + "/VORKELT.PIN")) << read_file(drive.bbs + "/VORKELT.PIN");
  std::string log = read_file(drive.bbs + "/VORKELT.LOG");
  // Notes of a run itself may follow the last entry (leftovers cleaned
  // away, the stop of a run whose tool was killed): each is one line, its
  // time and then its text ("Tue  05-Jan 2027 06:45 Runtime error ...").
  auto is_note = [](const std::string& line) {
    return line.size() > 23 && line[3] == ' ' && line[4] == ' ' && line[7] == '-' && line[11] == ' ' &&
           line[16] == ' ' && line[19] == ':' && line[22] == ' ' && line.compare(line.size() - 2, 2, "\r\n") == 0;
  };
  for (;;) {
    // The search starts before the closing line break, so it finds the one ahead of the last line.
    // In "A\r\nB\r\n" it starts at 3 and finds 1, the last line is "B\r\n", and cutting it leaves
    // "A\r\n". Each round shortens the log, and an empty line is no note, so the loop ends.
    size_t end = log.size() >= 3 ? log.rfind("\r\n", log.size() - 3) : std::string::npos;
    std::string last = end == std::string::npos ? log : log.substr(end + 2);
    if (!is_note(last)) break;
    log.resize(end == std::string::npos ? 0 : end + 2);
  }
  std::string stars(71, '*');
  // Two lines of 71 stars with their line breaks are 2 * 73 = 146 characters; a shorter log is
  // compared whole and fails.
  EXPECT_EQ(stars + "\r\n" + stars + "\r\n", log.substr(log.size() > 146 ? log.size() - 146 : 0))
      << "the log does not end with a complete entry";
}

std::string recommented_bytes(const fault_drive& drive, const std::string& name, const std::string& bytes) {
  std::string oracle = drive.c + "/ORACLE";
  write_file(oracle + "/MAINCMNT.$$$", fault_main_comment);
  write_file(oracle + "/ARJCMT.$$$", fault_arj_comment);
  write_file(oracle + "/" + name, bytes);
  // The name must have a dot: without one, rfind gives npos and substr throws. The endings are
  // compared in capitals, so "foo.zip" would come back without a re-comment.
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
  // The result is read before the copy is removed. The two comment files stay in the folder and
  // are written again by the next call.
  std::string result = read_file(oracle + "/" + name);
  unlink((oracle + "/" + name).c_str());
  return result;
}

std::string comparable_bytes(const std::string& name, const std::string& bytes) {
  std::string b = bytes;
  bool arj = name.size() > 4 && name.compare(name.size() - 4, 4, ".ARJ") == 0;
  // Only an ARJ name with the bytes 60 EA in front is masked; other input comes back unchanged, so
  // a damaged start still shows up as a difference.
  if (!arj || b.size() < 4 || static_cast<unsigned char>(b[0]) != 0x60 || static_cast<unsigned char>(b[1]) != 0xEA)
    return b;
  // The header's size is stored low byte first and counts from offset 4. Bytes 2B 00 give 43,
  // which puts the CRC at 47 to 50. The bounds in the loops below let a truncated archive through
  // without reading past its end.
  size_t basic = static_cast<unsigned char>(b[2]) | (static_cast<unsigned char>(b[3]) << 8);
  // Modification stamp at 16..19 of the main header, its CRC right after it.
  for (size_t i = 16; i < 20 && i < b.size(); ++i) b[i] = 0;
  for (size_t i = 4 + basic; i < 8 + basic && i < b.size(); ++i) b[i] = 0;
  return b;
}

std::string fingerprint(const std::string& bytes) {
  char text[32];
  // Size and CRC keep binary archives out of the test's messages. Where two fingerprints are
  // compared, equal means equal in these two values.
  std::snprintf(text, sizeof text, "%zu bytes crc %08x", bytes.size(), static_cast<unsigned>(crc32_of(bytes)));
  return text;
}

void make_with_tool(const std::string& cwd, const std::vector<std::string>& argv) {
  child_options o;
  o.argv = argv;
  o.cwd = cwd;
  child_result r = run_child(o);
  // As in install_program, the failure ends only this function, and the caller goes on without the
  // file the tool should have made.
  ASSERT_EQ(0, r.exit_code) << argv[0] << " failed: " << r.out << r.err;
}

std::string damaged(const std::string& bytes, const std::string& inside) {
  std::string b = bytes;
  size_t at = b.find(inside);
  EXPECT_NE(std::string::npos, at) << "no '" << inside << "' to damage";
  // Changes one bit in the middle of the match and keeps the length, so offsets in an archive stay
  // valid. In "EICAR" the middle is index 2, and "I" becomes "i".
  if (at != std::string::npos) b[at + inside.size() / 2] ^= 0x20;
  return b;
}

std::string mount_tmpfs(const std::string& dir, long long bytes) {
  // The result is not checked because the folder may exist already; if it could not be made, the
  // mount fails and gives the reason.
  mkdir(dir.c_str(), 0755);
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("vorkelt-proof", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("mount(2) of a tmpfs on ") + dir + " was refused: " + std::strerror(errno);
  return "";
}

void unmount(const std::string& dir) {
  // MNT_DETACH takes the mount out of the tree at once, even while a process still has files open
  // on it; the kernel frees it when the last one closes. A failure is printed but does not fail
  // the test.
  if (umount2(dir.c_str(), MNT_DETACH) != 0) std::fprintf(stderr, "umount %s: %s\n", dir.c_str(), std::strerror(errno));
}

bool can_mount_tmpfs(const std::string& probe_dir, std::string& why_not) {
  if (geteuid() != 0) {
    why_not = "not root: a tmpfs cannot be mounted";
    return false;
  }
  // Being root is not enough, since a container may still refuse mount(2), so a tmpfs of 1 MiB is
  // really mounted and taken off again. The probe folder itself remains.
  why_not = mount_tmpfs(probe_dir, 1 << 20);
  if (!why_not.empty()) return false;
  unmount(probe_dir);
  return true;
}
