// Shared services of the stand-ins: running the real Linux tools safely,
// making an extracted work directory harmless, the settings and limits, the
// content check, DOS path and mask translation, and report lines.
//
// Every upload and every archiver is treated as hostile: each helper fails
// closed (a false/nonzero result with a reason) rather than guessing.
#ifndef VORKELT_TOOLS_STANDIN_COMMON_H
#define VORKELT_TOOLS_STANDIN_COMMON_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// ---------------------------------------------------------------- exit codes
// What the roles return. The screener only tells 0 from the rest; the other
// values are for the operator and the tests.
enum : int {
  standin_ok = 0,
  standin_failed = 1,         // archive damaged, test failed, tool error
  standin_usage = 10,         // arguments not of the expected shape
  standin_nothing_matched = 11, // extraction ran, but no member matched
};

// -------------------------------------------------------------- report lines
// A report line goes to standard output, which is the test report when the
// screener redirects it, and ends with CR LF (the log reader splits lines
// at CR, so a bare LF would glue a tool's whole output into one line).
void report_line(const std::string& text);

// Appends one line to the screener's reason file (VORKELT_REASON_FILE),
// when it names one: why this program's result is what it is, for the log
// entry's "Held:" line. Every byte outside printable ASCII is escaped.
void report_reason(const std::string& text);

// Writes each non-empty line of a tool's captured output as a report line:
// lines split at LF, CR or CR LF; for a CR inside a line (progress that
// overwrites itself) the text after the last CR is kept; backspaces erase;
// every other byte outside printable ASCII except tab is written as \xNN
// (member names reach tools' output as stored); trailing blanks cut.
void report_output(const std::string& captured);

// A tool's output split at LF only, a CR before the LF dropped, every other
// byte kept: for readers of listings, which must see each line as printed.
std::vector<std::string> lf_lines(const std::string& output);

// Same split, returned instead of written (for tests and for roles that
// filter lines).
std::vector<std::string> output_lines(const std::string& captured);

// ------------------------------------------------------------------ settings
// The stand-ins' settings are environment variables:
//   VORKELT_TOOL_TIMEOUT     seconds a child may run (default 300, 1..86400)
//   VORKELT_MAX_TOTAL_SIZE   bytes the members may declare in total
//                            (default 1073741824 = 1 GiB)
//   VORKELT_MAX_RATIO        declared total / archive size (default 200;
//                            applied only when the declared total is over
//                            1 MiB, so tiny well-packed archives pass)
//   VORKELT_MAX_MEMBERS      members in one archive (default 10000)
//   VORKELT_CLAMAV_DB        database file or folder for clamscan
//   VORKELT_CLAMD_CONF       use clamdscan with this clamd configuration
// A value that is set must be a plain decimal number in range (the numeric
// ones); anything else is an error that names the variable.
struct standin_limits {
  uint64_t max_total_size = 1073741824ull;
  uint64_t max_ratio = 200;
  uint64_t max_members = 10000;
  int tool_timeout_seconds = 300;
};

// Reads all numeric settings. False with error = "VORKELT_MAX_RATIO=abc is
// not a whole number from 1 to ..." style text.
bool read_limits(standin_limits& limits, std::string& error);

// Reads one numeric setting: unset or empty gives fallback; false with an
// error naming the variable when malformed or outside [low, high].
bool read_number_setting(const char* name, uint64_t fallback, uint64_t low, uint64_t high,
                         uint64_t& value, std::string& error);

// What an archive declares, gathered by a header walk or a tool's listing.
struct archive_facts {
  uint64_t members = 0;
  uint64_t total_original = 0;  // sum of declared original sizes
  uint64_t archive_size = 0;    // bytes of the archive file
};

// 1 MiB: below this declared total the ratio limit is not applied.
constexpr uint64_t ratio_floor_bytes = 1048576ull;

// True when the facts keep within the limits; else false and reason, e.g.
// "FOO.ZIP declares 12000 members, more than VORKELT_MAX_MEMBERS=10000".
bool check_limits(const archive_facts& facts, const standin_limits& limits,
                  const std::string& shown_name, std::string& reason);

// ------------------------------------------------------------- child runner
enum output_mode {
  output_pass,     // inherit this process's handle
  output_capture,  // collect into child_result (at most 1 MiB kept, the rest drained)
  output_discard,  // the null device
  output_merge,    // stderr only: into the same place as stdout
};

struct child_spec {
  std::vector<std::string> argv;  // argv[0] searched on PATH like execvp
  std::string cwd;                // empty: this process's working directory
  std::string stdin_path;         // empty: the null device
  output_mode stdout_mode = output_capture;
  output_mode stderr_mode = output_merge;
  int timeout_seconds = 0;        // 0: VORKELT_TOOL_TIMEOUT (default 300)
};

struct child_result {
  bool started = false;    // false: could not be run (missing tool, bad cwd...)
  bool timed_out = false;  // killed, with its whole process group, at the limit
  bool exited = false;     // ended by exit(); exit_code valid
  int exit_code = -1;
  int signal = 0;          // the signal that ended it, when not exited
  std::string out;         // captured stdout (and stderr when merged)
  std::string err;         // captured stderr when stderr_mode is output_capture
  std::string error;       // why it was not started / why it failed, for reports
};

// Runs one child: its own session and process group (setsid: no controlling
// terminal, so nothing can prompt on a tty), stdin from stdin_path or the
// null device, an environment without UNZIP, UNZIPOPT, ZIP, ZIPOPT, ARJ_SW,
// ARCTEMP and TMPDIR, the given cwd, and a wall-clock limit after which the
// whole process group is killed. Whatever the child leaves running in its
// group when it ends is killed too. Never through a shell.
// On a start failure or a timeout it writes a report line itself
// ("unzip could not be run: No such file or directory", "unzip did not end
// within 300 seconds and was stopped").
child_result run_child(const child_spec& job);

// True when the child ran and exited with code 0.
inline bool child_passed(const child_result& r) { return r.started && r.exited && !r.timed_out && r.exit_code == 0; }

// ------------------------------------------------------ work-dir sanitiser
// Walks a work directory with lstat after an extraction and leaves nothing
// but ordinary files the DOS side can see and delete: symbolic links,
// devices, fifos, sockets, sub-directories (with everything in them) and
// files with more than one hard link are removed; each remaining file is
// made readable and writable by its owner (mode 0644) and loses any DOS
// attribute bits kept in the user.DOSATTRIB extended attribute; a file whose
// name is not a valid 8.3 name (long, hidden ".x", illegal characters,
// backslashes) is renamed to a free 8.3 name derived from it, so the
// scanner and the cleaner both find it. regular_files is the count left.
// False with error when the directory cannot be walked or something cannot
// be removed or repaired.
bool sanitise_work_dir(const std::string& host_dir, int& regular_files, std::string& error);

// A free 8.3 name derived from host_name (its last component after "\\"):
// the name itself, upper-cased, when it is valid 8.3 and not in taken_lower
// (lower-cased names), else its legal characters cut to 8.3 with "~N"
// numbering. Empty when no name is free.
std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower);
// The same, numbering from number on, which is set past the number used: a
// caller naming many files of one name does not try every taken one again.
std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower, int& number);

// Removes a directory and everything in it, following no link. False with
// error naming what could not be removed.
bool remove_host_tree(const std::string& host_path, std::string& error);

// The verdict of an extraction by a tool that writes into work_host: the
// work directory is sanitised first; a tool that could not run, ran out of
// time or left something unremovable fails; members landed pass (a data
// error the tool met still leaves them to be scanned, while the test fails
// the archive); none landed is "nothing matched" when the tool passed, else
// a failure with a report line naming the tool's exit code.
int judge_extraction(const child_result& r, const std::string& work_host, const std::string& role_prefix,
                     const std::string& shown_name, const std::string& tool_name);

// Number of regular files directly in host_dir (-1 when it cannot be read).
int count_regular_files(const std::string& host_dir);

// ------------------------------------------------------------ content check
enum archive_kind { kind_unknown, kind_zip, kind_lzh, kind_arc, kind_arj };

// Kind of an archive judged by its first bytes: zip "PK\3\4" (or "PK\5\6"
// for an empty one), ARJ 60 EA, LZH "-l??-" at offset 2, ARC/PAK 1A then a
// method byte 0..20 (1A 00 alone is an empty ARC).
archive_kind sniff_archive_kind(const unsigned char* head, size_t length);

// Reads the file's head and tells its kind; false with error when unreadable.
bool sniff_archive_file(const std::string& host_path, archive_kind& kind, std::string& error);

// True when the file's content is of the expected kind; else false and a
// reason such as "FOO.ZIP is not a zip archive (its content is an ARJ
// archive)" or "FOO.ZIP is empty".
bool check_content_kind(const std::string& host_path, archive_kind expected,
                        const std::string& shown_name, std::string& reason);

const char* archive_kind_name(archive_kind kind);  // "zip", "LZH", "ARC", "ARJ", "unknown"

// ------------------------------------------------------------ DOS ↔ host
// Resolves a DOS path given on the command line (drive letter or not,
// relative to the current directory of the drive) through the drive map.
// must_exist: every component must exist; else the last may be missing.
// False with error naming the path and the cause.
bool dos_to_host(const std::string& dos_path, bool must_exist, std::string& host_path,
                 std::string& error);

// Like dos_to_host for a directory given with or without a trailing "\"
// (the work directory): must exist and be a directory.
bool dos_dir_to_host(const std::string& dos_dir, std::string& host_dir, std::string& error);

// Last component of a host or DOS path ("/a/b/FOO.ZIP" -> "FOO.ZIP").
std::string path_base_name(const std::string& path);
// Folder of a host path ("/a/b/FOO.ZIP" -> "/a/b", "/FOO" -> "/").
std::string path_folder(const std::string& path);

// -------------------------------------------------------------- DOS masks
// A mask may never begin with "-" (it would become an option of the tool)
// nor be empty; false with error otherwise.
bool check_mask(const std::string& dos_mask, std::string& error);

// "*.*" -> "*" (DOS *.* also matches names without extension; host globs
// would need the dot); every other mask unchanged, '[' escaped as "[[]".
// For unzip -C, which matches case-insensitively itself.
std::string mask_for_unzip(const std::string& dos_mask);

// Case-insensitive bracket form for tools whose masks are case-sensitive:
// "*.com" -> "*.[cC][oO][mM]", "*.*" -> "*".
std::string mask_bracket_form(const std::string& dos_mask);

// Lower case, "*.*" -> "*" (nomarch lowercases the names it writes).
std::string mask_lower(const std::string& dos_mask);

// True when a member name could leave the folder it is extracted into:
// empty, absolute ("/x", "\\x", "C:x") or with a ".." component under either
// separator.
bool member_name_leaves_folder(const std::string& name);

// ----------------------------------------------------- files and comments
bool read_whole_file(const std::string& host_path, std::vector<unsigned char>& bytes,
                     std::string& error);
// Writes bytes as the whole file, fsynced. The folder may be one others can
// write: the file is created new (O_EXCL, mode 0600), so a link or a FIFO
// planted under the name is never followed; an existing file is emptied
// only when it is this user's own (a regular file with one link), anything
// else is refused with an error naming it.
bool write_whole_file(const std::string& host_path, const std::vector<unsigned char>& bytes,
                      std::string& error);

// Makes a copy of host_path beside it under a fresh hidden name
// (".vorkelt-XXXXXX" + suffix, e.g. ".arj" for a tool that insists on an
// extension), so a crash never leaves a half-written archive under the real
// name. The name is created new (O_EXCL, no link followed) with mode 0600,
// which it keeps until replace_with puts it in place. copy_path is set on
// success.
bool make_sibling_copy(const std::string& host_path, std::string& copy_path, std::string& error,
                       const std::string& suffix = std::string());
// The same with the given bytes in place of the original's, for a role
// that writes the changed archive whole (written once, synced once).
bool make_sibling_file(const std::string& host_path, const std::vector<unsigned char>& bytes,
                       std::string& copy_path, std::string& error, const std::string& suffix = std::string());

// Renames copy_path over target_path (same folder), gives it the mode the
// file it replaces had (0644 when that was no regular file), and syncs the
// folder.
bool replace_with(const std::string& copy_path, const std::string& target_path, std::string& error);

// Reads the first line of standard input (a response file): it must begin
// with prefix ('!' or '@'); the rest, with CR, LF and trailing blanks cut,
// is the DOS path returned. False with error when stdin is empty or the
// line has another shape.
bool read_response_line(char prefix, std::string& dos_path, std::string& error);

// Reads all of standard input (at most max_bytes; more is an error).
bool read_all_stdin(std::vector<unsigned char>& bytes, size_t max_bytes, std::string& error);

// ASCII helpers.
std::string to_lower_ascii(const std::string& text);
std::string to_upper_ascii(const std::string& text);
bool equals_ignore_case(const std::string& a, const std::string& b);

#endif
