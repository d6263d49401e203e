// The drive of the fault tests: the built screener on a scratch drive C:
// with the real stand-ins (drive T: is build/bin/tools), the real command
// interpreter stand-in and ClamAV with a database that knows EICAR. A run
// can be killed at a chosen moment, and everything the killed screener left
// running is waited for before the test looks at the disk.
#ifndef VORKELT_PROOF_FAULTS_DRIVE_H
#define VORKELT_PROOF_FAULTS_DRIVE_H

#include <sys/types.h>
#include <map>

#include <string>
#include <vector>

struct fault_drive {
  std::string base;                           // scratch folder holding everything below
  std::string c;                              // host folder of C:
  std::string bbs;                            // C:\BBS, the start directory
  std::string upload;                         // C:\UPLOAD, the target directory
  std::string files;                          // host folder of the destination directory
  std::string tools;                          // C:\TOOLS, for fake programs
  std::string fakebin;                        // a folder put first on PATH, for fake Linux tools
  std::string clamdb;                         // ClamAV database folder
  std::map<std::string, std::string> drives;  // letter -> host folder
  std::map<int, std::string> values;          // configuration slots
  std::vector<std::string> env;               // more NAME=VALUE for the run
};

// The comment file's two lines; ARJ gets only the first (the last line of
// the comment file never reaches its comment file).
extern const char fault_comment[];
extern const char fault_main_comment[];
extern const char fault_arj_comment[];

fault_drive make_fault_drive(const std::string& tag);
void remove_fault_drive(const fault_drive& drive);
// Writes C:\BBS\VORKELT.CFG from drive.values.
void write_fault_configuration(const fault_drive& drive);
// Copies a program into place, executable.
void install_program(const std::string& from, const std::string& to);
// Puts build/bin/test-tools/faults_fake_program on PATH as `name`, doing
// `mode` ("hang", "segv", "exit N").
void install_fake_linux_tool(const fault_drive& drive, const std::string& name, const std::string& mode);

// Whom a kill strikes (SIGKILL).
enum kill_target {
  kill_screener,    // the screener alone: its children run on to their end, as after a crash of the screener
  kill_group,       // the screener's process group, as the job killed whole: the tools in their own sessions run on
  kill_descendant,  // one process below the screener, whichever is alive then: a stand-in, a tool, the scanner
};

// When to kill, and whom.
struct kill_point {
  std::string line;    // the occurrence-th console line holding this text
  int occurrence = 0;  // 0: not by a line
  std::string file;    // or: this host file reaching min_size bytes
  // or: a file the screener holds open in this host folder (a move's
  // unnamed copy too, which has no name to watch) reaching min_size bytes
  std::string open_in;
  long long min_size = 1;
  double after_seconds = -1;  // or: this long after the start
  kill_target target = kill_screener;
  unsigned pick = 0;  // kill_descendant: which of those alive then, modulo their number
  // Stop the screener (SIGSTOP) instead, call pause_action, and let it go on.
  bool pause_only = false;
};

struct run_outcome {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  bool triggered = false;  // the kill point was reached
  bool timed_out = false;
  std::string out;  // console (stdout and stderr)
  // Where the kill point found the run, for a report that can be replayed.
  double kill_seconds = -1;
  std::string last_line;  // the screener's last console line by then
  int descendants = 0;    // kill_descendant: how many were alive; 0: none was struck
  std::string struck;     // kill_descendant: the command line of the one struck
};

// Runs build/bin/vorkelt in C:\BBS without a terminal; stdin_text is its
// standard input. Returns once the screener and every process it left
// behind have ended.
run_outcome run_fault_screener(const fault_drive& drive, const std::string& stdin_text,
                               const kill_point& kill = kill_point(), int timeout_seconds = 120,
                               void (*pause_action)(void*) = nullptr, void* pause_context = nullptr);

// The size of the biggest file that process pid holds open in the host
// folder (-1 when none): an unnamed file there counts too.
long long biggest_open_in(pid_t pid, const std::string& folder);

// The last line of console output that is not empty.
std::string last_console_line(const std::string& out);

// Every entry directly in a folder, hidden ones included, sorted; a
// directory carries a trailing "/".
std::vector<std::string> folder_entries(const std::string& folder);

// The uploads of a test and what each must become.
struct upload {
  std::string name;      // FOO.ZIP
  std::string bytes;     // as uploaded
  std::string screened;  // as it must stand after a run (re-commented)
  bool passes = false;   // moved to the destination
};

// Copies the uploads into C:\UPLOAD.
void place_uploads(const fault_drive& drive, const std::vector<upload>& uploads);

const upload* find_upload(const std::vector<upload>& uploads, const std::string& name);

// The files of a run in the start directory that its end removes.
extern const char* const run_temporary_files[5];

// Between runs: no upload lost (one left in the screener's private folder
// by a kill counts as kept), and whatever stands in the destination under
// a final name is a complete screened copy, or, for may_be_unfinished of
// them, the upload as it came (its re-comment died).
void expect_nothing_lost(const fault_drive& drive, const std::vector<upload>& uploads, const std::string& when,
                         int may_be_unfinished = 0);

// After a run to completion: each upload exactly once, where it belongs,
// as screened; nothing else in the destination, in the target directory
// or among the run's temporary files; the log ends with a complete entry.
// may_be_unfinished: how many uploads may stand as uploaded instead of
// re-commented (a re-comment that died leaves the archive as it was), or,
// when they pass, stay held in the target directory (a tool that died
// under one holds it).
void expect_screened_once(const fault_drive& drive, const std::vector<upload>& uploads, int may_be_unfinished = 0);

// The archive as the re-comment roles leave it, computed by running them on
// a copy outside the upload area.
std::string recommented_bytes(const fault_drive& drive, const std::string& name, const std::string& bytes);

// ARJ stamps the time of its last change and that header's CRC into the
// main header; two re-comments of one archive differ only there.
std::string comparable_bytes(const std::string& name, const std::string& bytes);

// A short fingerprint for messages.
std::string fingerprint(const std::string& bytes);

// Runs a Linux tool (zip, arj, arc) in a folder; fails the test on a
// nonzero exit.
void make_with_tool(const std::string& cwd, const std::vector<std::string>& argv);

// Flips one byte in the first place where `inside` occurs.
std::string damaged(const std::string& bytes, const std::string& inside);

// Whether the test may mount file systems (root, and mount(2) allowed).
bool can_mount_tmpfs(const std::string& probe_dir, std::string& why_not);
// Mounts a tmpfs of `bytes` on dir (made if missing); "" or the reason.
std::string mount_tmpfs(const std::string& dir, long long bytes);
void unmount(const std::string& dir);

#endif
