#include "check/self_check.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "check/check_archives.h"
#include "check/check_child.h"
#include "config/config_file.h"
#include "platform/byte_file.h"
#include "platform/dos_name.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"
#include "platform/same_place.h"
#include "platform/start.h"
#include "platform/text_file.h"
#include "screener/archive_batch.h"
#include "screener/archive_move.h"
#include "screener/prepare_comment_files.h"
#include "screener/screener_run.h"
#include "screener/screener_state.h"

// Where the stand-ins are installed, seen from the folder of the installed
// programs; in a build tree they lie in "tools" beside the programs.
#ifndef VORKELT_STANDIN_RELATIVE
#define VORKELT_STANDIN_RELATIVE "../libexec/vorkelt/tools"
#endif

namespace fs = std::filesystem;

namespace {

// The longest command tail DOS hands to a program; the screener cuts there.
constexpr size_t dos_tail_limit = 126;
constexpr int default_child_limit = 360;
const char comment_marker[] = "vorkelt-check test comment";

int checks_run = 0;
int checks_failed = 0;
int checks_warned = 0;

void ok(const std::string& text) {
  ++checks_run;
  std::printf("OK %s\n", text.c_str());
  std::fflush(stdout);
}

void fail(const std::string& text) {
  ++checks_run;
  ++checks_failed;
  std::printf("FAIL %s\n", text.c_str());
  std::fflush(stdout);
}

// Something that works today but wants the operator's attention soon.
void warn(const std::string& text) {
  ++checks_run;
  ++checks_warned;
  std::printf("WARN %s\n", text.c_str());
  std::fflush(stdout);
}

configuration_record operator_config;
std::string start_dos;
std::string start_host;

std::string setting(int s) {
  const config_value& v = operator_config.slots[s];
  return std::string(v.text, static_cast<size_t>(v.length));
}

std::string line_of(int s) { return "line " + std::to_string(s + 1) + " of VORKELT.CFG"; }

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

const char* error_words(int error) {
  switch (error) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "no handle free";
    case 5: return "access denied";
    case 18: return "no more files";
    case 101: return "disk full";
    case 103: return "file not open";
    default: return "error";
  }
}

bool has_drive(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool is_directory(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_host_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string with_commas(long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  int count = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    out.insert(out.begin(), digits[i]);
    if (++count % 3 == 0 && i > 0 && digits[i - 1] != '-') out.insert(out.begin(), ',');
  }
  return out;
}

// The DOS figure stops at 2,147,483,647, so a large disk would look like a
// full one there: the host's own figure goes beside it.
std::string free_space_text(long dos_free_bytes, const std::string& host) {
  std::string text = with_commas(dos_free_bytes) + " free bytes as DOS counts them";
  struct statvfs vfs;
  int rc;
  while ((rc = ::statvfs(host.c_str(), &vfs)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const char* cause = std::strerror(errno);
    return text + " (the host file system's own figure is unknown: " + cause + ")";
  }
  unsigned long long host_free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return text + ", " + with_commas(static_cast<long long>(host_free)) + " on the host file system";
}

std::string read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_host_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// ------------------------------------------------------------ configuration

bool read_operator_config(const char* config_name, const std::string& shown) {
  text_file file;
  int error = text_open_read(file, config_name);
  if (error != 0) {
    fail("configuration " + shown + " cannot be opened (" + error_words(error) +
         "): run vorkelt-setup in the directory the screener starts in, or give the file's path: "
         "vorkelt-check PATH");
    return false;
  }
  error = read_config_lines(file, operator_config);
  text_close(file);
  if (error != 0) {
    fail("configuration " + shown + " cannot be read (" + error_words(error) + ")");
    return false;
  }
  int lines = 0;
  if (text_open_read(file, config_name) == 0) {
    short_string<255> line;
    bool at_end = false;
    while (text_at_end(file, at_end) == 0 && !at_end && text_read_line(file, line) == 0) ++lines;
    text_close(file);
  }
  std::string note = lines == config_written_lines
                         ? ""
                         : " (vorkelt-setup writes " + std::to_string(config_written_lines) + ")";
  ok("configuration " + shown + " read: " + std::to_string(lines) + " lines" + note);
  return true;
}

// --------------------------------------------------------------- the names

std::string target_host;
bool target_ok = false;

void check_target() {
  std::string target = setting(slot::target_dir);
  if (target.empty()) {
    fail("target directory (" + line_of(slot::target_dir) +
         ") is empty: write the directory where the uploads wait, with its drive, e.g. C:\\UPLOAD");
    return;
  }
  if (!has_drive(target)) {
    fail("target directory " + in_quotes(target) + " (" + line_of(slot::target_dir) +
         ") does not begin with its drive letter and a colon: the screener names the work "
         "directory by cutting those two characters off; write it as e.g. C:\\UPLOAD");
    return;
  }
  int error = resolve_dos_path(target.c_str(), 127, path_existing, target_host);
  if (error != 0 || !is_directory(target_host)) {
    fail("target directory " + target + " does not exist: create it, or fix " +
         line_of(slot::target_dir) + " (drive letters are mapped by VORKELT_DRIVES)");
    return;
  }
  if (::access(target_host.c_str(), W_OK) != 0) {
    fail("target directory " + target + " (" + target_host +
         ") cannot be written: the screener makes its work directories there; give this user "
         "write access");
    return;
  }
  target_ok = true;
  ok("target directory " + target + " exists (" + target_host + ")");
}

// The host path the work or spares directory will have inside the target.
std::string inner_host(int s) {
  std::string path = setting(slot::target_dir) + "\\" + setting(s);
  std::string host;
  if (resolve_dos_path(path.c_str(), 127, path_new_last, host) != 0) return "";
  return host;
}

void check_dir_names() {
  const int slots[2] = {slot::work_dir_name, slot::spares_dir_name};
  const char* labels[2] = {"work directory name", "spares directory name"};
  bool legal[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    std::string name = setting(slots[i]);
    if (name.empty()) {
      fail(std::string(labels[i]) + " (" + line_of(slots[i]) +
           ") is empty: write a plain directory name such as " + (i == 0 ? "WORK" : "SPARES"));
      continue;
    }
    if (!is_legal_component(name.c_str(), static_cast<int>(name.size())) || name == "." ||
        name == "..") {
      fail(std::string(labels[i]) + " " + in_quotes(name) + " (" + line_of(slots[i]) +
           ") is not one plain name: write it without drive, path, blanks or wildcards");
      continue;
    }
    legal[i] = true;
    if (!target_ok) {
      ok(std::string(labels[i]) + " " + name + " is a plain name");
      continue;
    }
    std::string inside = setting(slot::target_dir) + "\\" + name;
    std::string host;
    if (resolve_dos_path(inside.c_str(), 127, path_existing, host) == 0) {
      fail(inside + " already exists: the screener would stop before the first archive to ask "
           "whether to go on; remove it (a stopped run may have left it) or choose another name "
           "in " + line_of(slots[i]));
      continue;
    }
    ok(std::string(labels[i]) + " " + name + " is free inside the target directory");
  }
  if (legal[0] && legal[1] &&
      same_host_name(setting(slot::work_dir_name), setting(slot::spares_dir_name)))
    fail("work and spares directory names are the same (" + setting(slot::work_dir_name) +
         "): the screener cannot make both; choose two names (lines 2 and 3 of VORKELT.CFG)");
}

void check_destination() {
  std::string destination = setting(slot::destination_dir);
  const std::string where = " (" + line_of(slot::destination_dir) + ")";
  if (destination.empty()) {
    fail("destination directory" + where +
         " is empty: write the directory that receives the archives that passed, e.g. D:\\FILES");
    return;
  }
  if (!has_drive(destination)) {
    fail("destination directory " + in_quotes(destination) + where +
         " does not begin with its drive letter: the move tests the free space of the drive its "
         "first character names and would halt; write it as e.g. D:\\FILES");
    return;
  }
  std::string host;
  int error = resolve_dos_path(destination.c_str(), 127, path_existing, host);
  if (error != 0 || !is_directory(host)) {
    fail("destination directory " + destination + " does not exist: create it, or fix " +
         line_of(slot::destination_dir) + " (drive letters are mapped by VORKELT_DRIVES)");
    return;
  }
  if (target_ok && same_directory(destination.c_str(), setting(slot::target_dir).c_str())) {
    fail("destination directory " + destination + " is the target directory: an archive that "
         "passed would be copied onto itself; choose another directory" + where);
    return;
  }
  if (target_ok) {
    for (int s : {slot::work_dir_name, slot::spares_dir_name}) {
      std::string inner = inner_host(s);
      if (!setting(s).empty() && !inner.empty() && same_host_name(inner, host)) {
        fail("destination directory " + destination + " is the " +
             (s == slot::work_dir_name ? "work" : "spares") +
             " directory, which the screener empties and removes; choose another directory" + where);
        return;
      }
    }
  }
  if (::access(host.c_str(), W_OK) != 0) {
    fail("destination directory " + destination + " (" + host +
         ") cannot be written: give this user write access");
    return;
  }
  int drive = std::toupper(static_cast<unsigned char>(destination[0])) - 64;
  long free_bytes = disk_free(drive);
  std::string drive_name = std::string(1, static_cast<char>(drive + 64)) + ":";
  if (free_bytes < free_space_threshold) {
    fail("drive " + drive_name + " of the destination directory has " +
         (free_bytes < 0 ? std::string("no free space known") : free_space_text(free_bytes, host)) +
         "; the move needs " + with_commas(free_space_threshold) +
         " and halts the run otherwise: make room, or choose a directory on another drive");
    return;
  }
  ok("destination directory " + destination + " exists, is not the target, and drive " +
     drive_name + " has " + free_space_text(free_bytes, host) + " (" +
     with_commas(free_space_threshold) + " needed)");
}

void check_fragments() {
  std::string masks = setting(slot::extract_masks);
  std::vector<std::string> words = split_tail(masks);
  bool masks_ok = !words.empty();
  for (const std::string& w : words)
    if (w[0] == '-' || w[0] == '/') masks_ok = false;
  if (!masks_ok)
    fail("extraction masks " + in_quotes(masks) + " (" + line_of(slot::extract_masks) +
         ") name no members to extract for SCAN: write them as \" *.com *.exe *.ovr\"");
  else if (names_for_masks(masks).empty())
    fail("extraction masks " + in_quotes(masks) + " (" + line_of(slot::extract_masks) +
         ") match no DOS name: write them as \" *.com *.exe *.ovr\"");
  else
    ok("extraction masks " + in_quotes(masks));

  std::string options = setting(slot::scan_options);
  if (!options.empty() && options[0] != ' ')
    fail("SCAN options " + in_quotes(options) + " (" + line_of(slot::scan_options) +
         ") do not begin with a blank: the screener joins them straight to the work directory's "
         "\"\\\"; write them as \" " + options + "\"");
  else
    ok("SCAN options " + in_quotes(options));

  if (!setting(slot::arj_path).empty()) {
    std::string command = setting(slot::arj_extract_command);
    std::vector<std::string> w = split_tail(command);
    if (w.size() != 1 || (w[0] != "e" && w[0] != "E"))
      fail("ARJ extract command " + in_quotes(command) + " (" + line_of(slot::arj_extract_command) +
           ") is not \" e\": any other command keeps the members' folders, which the work "
           "directory's cleaner cannot remove; write \" e\"");
    else
      ok("ARJ extract command " + in_quotes(command));
  }
}

// --------------------------------------------------------- the tail lengths

struct archive_type_info {
  const char* extension;   // as the screener compares it
  const char* upper;       // as a file name carries it
  int program_slot;        // the archiver that extracts and tests it
  const char* program;     // its name for the operator
  const char* stand_in;    // the stand-in's file name
  bool recommented;
};

const archive_type_info archive_types[] = {
    {".zip", "ZIP", slot::pkunzip_path, "PKUNZIP", "pkunzip.exe", true},
    {".lzh", "LZH", slot::lha_path, "LHA", "lha.exe", false},
    {".arc", "ARC", slot::pak_path, "PAK", "pak.exe", true},
    {".pak", "PAK", slot::pak_path, "PAK", "pak.exe", true},
    {".arj", "ARJ", slot::arj_path, "ARJ", "arj.exe", true},
    {".sdn", "SDN", slot::pak_path, "PAK", "pak.exe", false},
};

short_string<255> text_of(const std::string& s) {
  short_string<255> t;
  t.assign(s.c_str(), static_cast<int>(s.size()));
  return t;
}

std::string string_of(const short_string<255>& t) { return std::string(t.text, static_cast<size_t>(t.length)); }

void set_screener_view(const configuration_record& record, const std::string& start) {
  config = record;
  start_dir.assign(start.c_str());
  target_tail.assign(record.slots[slot::target_dir]);
  target_tail.drop_front(2);
  target_tail.append("\\");
}

// The screener builds its tails in 255 characters and hands the first 126
// on; one longer than that loses the end of its redirection or work path.
void check_tail_lengths() {
  set_screener_view(operator_config, start_dos);
  std::string longest_what;
  size_t longest = 0;
  bool any_long = false;
  for (const archive_type_info& t : archive_types) {
    if (setting(t.program_slot).empty()) continue;
    short_string<255> name = text_of(std::string("XXXXXXXX.") + t.upper);
    short_string<255> report;
    make_report_name(name, report);
    short_string<255> tail;
    struct {
      const char* what;
      size_t length;
    } tails[3];
    build_extract_tail(text_of(t.extension), name, tail);
    tails[0] = {"extraction", static_cast<size_t>(tail.length)};
    build_test_tail(text_of(t.extension), name, report, tail);
    tails[1] = {"test", static_cast<size_t>(tail.length)};
    tails[2] = {"re-comment", 0};
    if (build_recomment_tail(text_of(t.extension), name, tail)) tails[2].length = static_cast<size_t>(tail.length);
    for (const auto& x : tails) {
      if (x.length > longest) {
        longest = x.length;
        longest_what = std::string(t.extension) + " " + x.what;
      }
      if (x.length > dos_tail_limit) {
        any_long = true;
        fail(std::string("the ") + t.extension + " " + x.what + " command would be " +
             std::to_string(x.length) + " characters long, but only " +
             std::to_string(dos_tail_limit) + " are passed on, so its end (a file name or a "
             "redirection) is cut: use shorter paths for the target directory, the programs or "
             "the directory the screener starts in");
      }
    }
  }
  std::string scan_tail = " " + setting(slot::target_dir) + "\\" + setting(slot::work_dir_name) +
                          "\\" + setting(slot::scan_options);
  if (scan_tail.size() > dos_tail_limit) {
    any_long = true;
    fail("the SCAN command would be " + std::to_string(scan_tail.size()) +
         " characters long, more than the " + std::to_string(dos_tail_limit) +
         " passed on: use a shorter target directory or work directory name");
  }
  if (!any_long)
    ok("every command fits in " + std::to_string(dos_tail_limit) + " characters (longest: " +
       longest_what + ", " + std::to_string(longest) + ")");
}

// ------------------------------------------------------- comment, log, start

void check_comment_file() {
  std::string path = setting(slot::comment_path);
  if (path.empty()) {
    fail("comment file (" + line_of(slot::comment_path) +
         ") is empty, so the screener would read the comment from its standard input: name a "
         "comment file, even an empty one");
    return;
  }
  // Read as a file, CON would wait here for the operator's typing.
  text_device device = text_device_named(path.c_str());
  if (device == con_device) {
    fail("comment file " + path + " (" + line_of(slot::comment_path) +
         ") is the console, so every run would wait for the comment to be typed: name a comment "
         "file, even an empty one");
    return;
  }
  if (device == nul_device) {
    ok("comment file " + path + " is the null device: the archives get a blank comment");
    return;
  }
  text_file file;
  int error = text_open_read(file, path.c_str());
  if (error != 0) {
    fail("comment file " + path + " cannot be read (" + error_words(error) +
         "): the screener stops at start without it; create it (an empty file gives a blank "
         "comment) or fix " + line_of(slot::comment_path));
    return;
  }
  int lines = 0;
  short_string<255> line;
  bool at_end = false;
  while (text_at_end(file, at_end) == 0 && !at_end && text_read_line(file, line) == 0) ++lines;
  text_close(file);
  ok("comment file " + path + " can be read (" + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
     (lines > 17 ? "; ARJ archives keep the first 16" : "") + ")");
}

void check_log_file() {
  std::string path = setting(slot::log_path);
  if (path.empty()) {
    ok("log: the entries go to the screener's standard output (" + line_of(slot::log_path) +
       " is empty)");
    return;
  }
  // A relative log path is taken in the target directory, the current one
  // while the entries are written.
  bool in_target = target_ok && change_dir(setting(slot::target_dir).c_str()) == 0;
  text_device device = text_device_named(path.c_str());
  if (in_target) change_dir(start_dos.c_str());
  if (device != no_device) {
    ok("log " + path + (device == nul_device ? " is the null device: the entries are thrown away"
                                              : " is the console: the entries go to the screen"));
    return;
  }
  std::string host;
  int existing = 0;
  if (target_ok && change_dir(setting(slot::target_dir).c_str()) == 0) {
    existing = resolve_dos_path(path.c_str(), 79, path_existing, host);
    if (existing != 0 && resolve_dos_path(path.c_str(), 79, path_new_last, host) != 0) host.clear();
    change_dir(start_dos.c_str());
  } else {
    existing = resolve_dos_path(path.c_str(), 79, path_existing, host);
    if (existing != 0 && resolve_dos_path(path.c_str(), 79, path_new_last, host) != 0) host.clear();
  }
  if (host.empty()) {
    fail("log file " + path + ": its directory does not exist (path not found); create it or fix " +
         line_of(slot::log_path));
    return;
  }
  if (existing != 0) {
    std::string folder = fs::path(host).parent_path().string();
    if (::access(folder.c_str(), W_OK) != 0) {
      fail("log file " + path + " does not exist and its directory " + folder +
           " cannot be written: the first entry could not create it");
      return;
    }
    ok("log file " + path + " does not exist yet; the first entry creates it (" + host + ")");
    return;
  }
  if (is_directory(host)) {
    fail("log file " + path + " is a directory: name a file in " + line_of(slot::log_path));
    return;
  }
  // Opening with read-write access proves an entry can be appended; the
  // append itself is left to the screener, so the log stays as it is.
  byte_file file;
  int error = 0;
  if (target_ok && change_dir(setting(slot::target_dir).c_str()) == 0) {
    error = byte_open_existing(file, path.c_str());
    change_dir(start_dos.c_str());
  } else {
    error = byte_open_existing(file, path.c_str());
  }
  if (error != 0) {
    fail("log file " + path + " cannot be appended to (" + error_words(error) +
         (error == 5 ? ": it is read-only; give it a write bit" : "") + ")");
    return;
  }
  char buffer[512];
  int got = 0;
  long total = 0;
  while (byte_read(file, buffer, sizeof buffer, got) == 0 && got > 0) total += got;
  byte_close(file);
  ok("log file " + path + " can be read and appended (" + with_commas(total) + " bytes, left unchanged)");
}

void check_start_dir() {
  const char* names[4] = {main_comment_name, arj_comment_name, arj_response_name, pak_response_name};
  for (const char* name : names) {
    int attributes = 0;
    if (get_attributes(name, attributes) != 0) continue;
    if (attributes & (attr_read_only | attr_directory)) {
      fail(std::string(name) + " in " + start_dos + " is " +
           ((attributes & attr_directory) ? "a directory" : "read-only") +
           ": the screener must overwrite it at start; remove it");
      return;
    }
  }
  if (::access(start_host.c_str(), W_OK) != 0) {
    fail("start directory " + start_dos + " (" + start_host +
         ") cannot be written: the screener makes its temporary comment and response files there");
    return;
  }
  ok("start directory " + start_dos + " can hold the temporary files");
}

// ------------------------------------------------------------ the programs

struct scratch_area {
  bool ready = false;
  std::string host;          // the private directory, mapped as its own drive
  char letter = 'Z';
  std::string upload_host;   // plays the target directory
  std::string work_host;
  std::string start_host;    // plays the start directory
  std::string capture_host;
  std::vector<std::string> env;
  configuration_record record;  // the operator's settings, with our own directories
  std::string start_dos;
} scratch;

int child_limit = default_child_limit;
std::string comspec_host;
bool comspec_ok = false;

std::string stand_in_hint(const char* file_name) {
  std::string programs = executable_folder();
  std::string places[2] = {programs + "/" + VORKELT_STANDIN_RELATIVE, programs + "/tools"};
  for (const std::string& place : places) {
    std::error_code ec;
    std::string host = fs::weakly_canonical(place + "/" + file_name, ec).string();
    std::string dos;
    if (!ec && ::access(host.c_str(), X_OK) == 0) {
      if (host_to_dos(host, dos)) return "the stand-in " + dos;
      return "the stand-in " + host + " (under no drive of VORKELT_DRIVES yet)";
    }
  }
  return std::string("the stand-in ") + file_name;
}

bool make_scratch() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorkelt-check-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    fail("no scratch directory could be made under " + pattern.substr(0, pattern.size() - 20) +
         ": the programs were not run; set TMPDIR to a writable directory");
    return false;
  }
  scratch.host = buffer.data();

  // The scratch area is given a drive letter of its own in the programs'
  // drive map, so they see it as DOS paths like every upload.
  const char* map = getenv("VORKELT_DRIVES");
  std::string drives = map && *map ? map : "C=/";
  while (!drives.empty() && drives.back() == ';') drives.pop_back();
  bool used[26] = {};
  for (size_t at = 0; at < drives.size();) {
    size_t end = drives.find(';', at);
    if (end == std::string::npos) end = drives.size();
    std::string entry = drives.substr(at, end - at);
    if (entry.size() >= 2 && entry[1] == '=' && std::isalpha(static_cast<unsigned char>(entry[0])))
      used[std::toupper(static_cast<unsigned char>(entry[0])) - 'A'] = true;
    at = end + 1;
  }
  int free_letter = -1;
  for (int i = 25; i >= 0 && free_letter < 0; --i)
    if (!used[i]) free_letter = i;
  if (free_letter < 0) {
    fail("every drive letter is mapped in VORKELT_DRIVES: the programs were not run; leave one "
         "letter free");
    return false;
  }
  scratch.letter = static_cast<char>('A' + free_letter);
  scratch.env = environment_with("VORKELT_DRIVES", drives + ";" + scratch.letter + "=" + scratch.host);

  std::string work_name = setting(slot::work_dir_name);
  if (work_name.empty() || !is_legal_component(work_name.c_str(), static_cast<int>(work_name.size())) ||
      work_name == "." || work_name == "..")
    work_name = "WORK";
  scratch.upload_host = scratch.host + "/UPLOAD";
  scratch.work_host = scratch.upload_host + "/" + work_name;
  scratch.start_host = scratch.host + "/START";
  scratch.capture_host = scratch.host + "/OUTPUT.TXT";
  std::error_code ec;
  fs::create_directories(scratch.work_host, ec);
  fs::create_directories(scratch.start_host, ec);
  if (ec) {
    fail("the scratch directory " + scratch.host + " cannot be laid out: " + ec.message());
    return false;
  }

  std::string letter(1, scratch.letter);
  scratch.record = operator_config;
  scratch.record.slots[slot::target_dir].assign((letter + ":\\UPLOAD").c_str());
  scratch.record.slots[slot::work_dir_name].assign(work_name.c_str());
  scratch.start_dos = letter + ":\\START";

  // The prepared comment and the response lines, as the screener leaves
  // them in its start directory.
  std::string comment = std::string(comment_marker) + "\r\nsecond line\r\n";
  write_host_file(scratch.start_host + "/" + main_comment_name, comment);
  write_host_file(scratch.start_host + "/" + arj_comment_name, comment);
  write_host_file(scratch.start_host + "/" + arj_response_name,
                  "!" + scratch.start_dos + "\\" + arj_comment_name + "\r\n");
  write_host_file(scratch.start_host + "/" + pak_response_name,
                  "@" + scratch.start_dos + "\\" + main_comment_name + "\r\n");

  const char* limit = getenv("VORKELT_TOOL_TIMEOUT");
  if (limit && *limit) {
    char* end = nullptr;
    long seconds = std::strtol(limit, &end, 10);
    if (end && *end == '\0' && seconds > 0 && seconds < 86400) child_limit = static_cast<int>(seconds) + 60;
  }
  scratch.ready = true;
  return true;
}

void remove_scratch() {
  if (scratch.host.empty()) return;
  std::error_code ec;
  fs::remove_all(scratch.host, ec);
}

void empty_work() {
  std::error_code ec;
  fs::remove_all(scratch.work_host, ec);
  fs::create_directories(scratch.work_host, ec);
}

int files_in_work() {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch.work_host, ec))
    if (entry.is_regular_file()) ++count;
  return count;
}

bool passed(const check_child_result& r) { return r.started && r.exited && r.exit_code == 0; }

check_child_result run_program_host(const std::string& program_host, const std::string& tail) {
  check_child_spec job;
  job.program = program_host;
  job.args = split_tail(tail.substr(0, dos_tail_limit));
  job.cwd = scratch.upload_host;
  job.capture_path = scratch.capture_host;
  job.env = scratch.env;
  job.timeout_seconds = child_limit;
  return run_check_child(job);
}

std::string end_and_gist(const check_child_result& r, const std::string& report_host = "") {
  std::string text = describe_end(r, child_limit);
  std::string said = output_gist(r.output);
  if (!report_host.empty()) {
    std::string reported = output_gist(read_host_file(report_host));
    if (!reported.empty()) said = said.empty() ? reported : reported + " / " + said;
  }
  if (!said.empty()) text += ": " + said;
  return text;
}

// Checks that a configured program exists as a program file; host is set
// when it does.
bool check_program_file(int program_slot, const char* label, bool required, const char* stand_in,
                        const char* skipped, std::string& host) {
  std::string path = setting(program_slot);
  const std::string where = " (" + line_of(program_slot) + ")";
  if (path.empty()) {
    if (required)
      fail(std::string(label) + where + " is empty: " + label +
           " is not optional; set it to " + stand_in_hint(stand_in));
    else
      ok(std::string(label) + " is not configured: " + skipped + " (set" + where.substr(1, where.size() - 2) +
         " to " + stand_in_hint(stand_in) + " to screen them)");
    return false;
  }
  if (!has_drive(path)) {
    fail(std::string(label) + " " + in_quotes(path) + where +
         " is not a full path with its drive letter; set it to " + stand_in_hint(stand_in));
    return false;
  }
  int error = resolve_dos_path(path.c_str(), 79, path_existing, host);
  struct stat st;
  if (error != 0 || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(std::string(label) + " " + path + where + " does not exist (" +
         error_words(error ? error : 2) + "); set it to " + stand_in_hint(stand_in));
    return false;
  }
  if (::access(host.c_str(), X_OK) != 0) {
    fail(std::string(label) + " " + path + " (" + host + ") is not executable: give it an "
         "execute bit, or set" + where.substr(1, where.size() - 2) + " to " + stand_in_hint(stand_in));
    return false;
  }
  return true;
}

void check_interpreter() {
  short_string<255> comspec;
  bool set = getenv("COMSPEC") != nullptr;
  read_environment("COMSPEC", comspec);
  std::string dos = string_of(comspec);
  if (dos.empty()) {
    std::string folder = executable_folder();
    std::string beside = folder + "/vorkelt-command";
    if (set)
      fail("command interpreter " + std::string(getenv("COMSPEC")) +
           " (COMSPEC) is under no drive of VORKELT_DRIVES: map a drive letter onto its folder");
    else if (::access(beside.c_str(), X_OK) == 0)
      fail("command interpreter " + beside + " is under no drive of VORKELT_DRIVES: map a "
           "drive letter onto its folder (for example B=" + folder +
           "), or set COMSPEC to the path of vorkelt-command");
    else
      fail("no command interpreter: COMSPEC is unset and vorkelt-command is not beside this "
           "program; set COMSPEC to the path of vorkelt-command");
    return;
  }
  int error = resolve_dos_path(dos.c_str(), 79, path_existing, comspec_host);
  if (error != 0 || ::access(comspec_host.c_str(), X_OK) != 0 || is_directory(comspec_host)) {
    fail("command interpreter " + dos + (set ? " (COMSPEC)" : "") +
         " cannot be run: " + (error ? error_words(error) : "not an executable file") +
         "; the screener runs every test and re-comment through it: set COMSPEC to the path of "
         "vorkelt-command");
    return;
  }
  comspec_ok = true;
  ok("command interpreter " + dos + (set ? " (COMSPEC)" : "") + " exists");
}

std::string sample_data(const std::string& name) {
  std::string data;
  for (int i = 0; i < 12; ++i) data += "vorkelt-check sample member " + name + "\r\n";
  return data;
}

std::vector<archive_member> sample_members() {
  std::vector<archive_member> members;
  for (const std::string& name : names_for_masks(setting(slot::extract_masks)))
    members.push_back({name, sample_data(name)});
  if (members.empty()) members.push_back({"CHECK.EXE", sample_data("CHECK.EXE")});
  members.push_back({"README.TXT", sample_data("README.TXT")});
  return members;
}

made_archive make_sample(const archive_type_info& t, const std::vector<archive_member>& members) {
  std::string ext = t.extension;
  if (ext == ".zip") return make_zip_archive(members);
  if (ext == ".lzh") return make_lzh_archive(members);
  if (ext == ".arj") return make_arj_archive(members);
  return make_arc_archive(members);
}

void check_extraction(const archive_type_info& t, const std::string& program_host) {
  std::string good_name = std::string("GOOD.") + t.upper;
  std::string bad_name = std::string("BAD.") + t.upper;
  short_string<255> tail;
  empty_work();
  build_extract_tail(text_of(t.extension), text_of(good_name), tail);
  check_child_result good = run_program_host(program_host, string_of(tail));
  int landed = files_in_work();
  empty_work();
  build_extract_tail(text_of(t.extension), text_of(bad_name), tail);
  check_child_result bad = run_program_host(program_host, string_of(tail));
  empty_work();
  std::string what = std::string(t.program) + " extraction of " + t.extension + " archives";
  if (!passed(good) || landed == 0) {
    fail(what + ": a good archive was not extracted (" +
         (passed(good) ? std::string("nothing landed in the work directory") : end_and_gist(good)) +
         "); the screener would never scan these uploads: point " + line_of(t.program_slot) +
         " at " + stand_in_hint(t.stand_in) +
         " and make sure the Linux archivers it drives are installed");
    return;
  }
  if (passed(bad)) {
    fail(what + ": a damaged archive was extracted as if it were intact (exit 0); the archiver "
         "does not notice damage");
    return;
  }
  ok(what + ": a good one extracted (" + std::to_string(landed) + " members), a damaged one refused (" +
     describe_end(bad, child_limit) + ")");
}

bool run_test(const archive_type_info& t, const std::string& name, check_child_result& result,
              std::string& report_host) {
  short_string<255> tail, report;
  make_report_name(text_of(name), report);
  build_test_tail(text_of(t.extension), text_of(name), report, tail);
  report_host = scratch.upload_host + "/" + string_of(report);
  result = run_program_host(comspec_host, string_of(tail));
  return passed(result);
}

void check_test(const archive_type_info& t) {
  std::string what = std::string(t.program) + " test of " + t.extension + " archives";
  if (!comspec_ok) {
    fail(what + " not checked: no usable command interpreter (see above)");
    return;
  }
  check_child_result good, bad;
  std::string good_report, bad_report;
  bool good_passed = run_test(t, std::string("GOOD.") + t.upper, good, good_report);
  std::string good_said = end_and_gist(good, good_report);
  bool report_made = fs::exists(good_report);
  bool bad_passed = run_test(t, std::string("BAD.") + t.upper, bad, bad_report);
  std::string bad_said = end_and_gist(bad, bad_report);
  std::error_code ec;
  fs::remove(good_report, ec);
  fs::remove(bad_report, ec);
  if (!good_passed) {
    fail(what + ": a good archive failed its test (" + good_said +
         "); every such upload would be held");
    return;
  }
  if (!report_made) {
    fail(what + ": the test wrote no report; the log entry would stop the run");
    return;
  }
  if (bad_passed) {
    fail(what + ": a damaged archive passed its test (" + bad_said +
         "); damaged uploads would be published");
    return;
  }
  ok(what + ": a good one passed, a damaged one failed (" + describe_end(bad, child_limit) + ")");
}

bool comment_in_place(const archive_type_info& t, const std::string& before, const std::string& after) {
  std::string comment;
  std::string ext = t.extension;
  if (ext == ".zip") return read_zip_comment(after, comment) && comment.find(comment_marker) != std::string::npos;
  if (ext == ".arj") return read_arj_comment(after, comment) && comment.find(comment_marker) != std::string::npos;
  // PAK keeps its comment in a trailer after the archive's end mark.
  size_t end_mark = before.size();
  return after.size() > end_mark && after.compare(0, end_mark, before) == 0 &&
         after.find(comment_marker, end_mark) != std::string::npos;
}

void check_recomment(const archive_type_info& t, const char* program, const made_archive& good,
                     bool tester_works) {
  std::string what = std::string(program) + " re-comment of " + t.extension + " archives";
  if (!comspec_ok) {
    fail(what + " not checked: no usable command interpreter (see above)");
    return;
  }
  std::string good_name = std::string("NOTE.") + t.upper;
  std::string bad_name = std::string("BAD.") + t.upper;
  std::string good_host = scratch.upload_host + "/" + good_name;
  std::string bad_host = scratch.upload_host + "/" + bad_name;
  write_host_file(good_host, good.bytes);
  std::string bad_before = read_host_file(bad_host);
  short_string<255> tail;
  build_recomment_tail(text_of(t.extension), text_of(good_name), tail);
  check_child_result r = run_program_host(comspec_host, string_of(tail));
  std::string after = read_host_file(good_host);
  build_recomment_tail(text_of(t.extension), text_of(bad_name), tail);
  check_child_result rb = run_program_host(comspec_host, string_of(tail));
  std::string bad_after = read_host_file(bad_host);
  if (!comment_in_place(t, good.bytes, after)) {
    fail(what + ": the comment of a good archive was not replaced (" + end_and_gist(r) + ")");
    return;
  }
  if (tester_works) {
    check_child_result tested;
    std::string report;
    bool intact = run_test(t, good_name, tested, report);
    std::string said = end_and_gist(tested, report);
    std::error_code ec;
    fs::remove(report, ec);
    if (!intact) {
      fail(what + ": the archive no longer tests intact after its comment was replaced (" + said +
           "); re-commented uploads would be held");
      return;
    }
  }
  if (bad_after != bad_before) {
    fail(what + ": a damaged archive was rewritten (" + end_and_gist(rb) + ")");
    return;
  }
  ok(what + ": the comment of a good one replaced" +
     (tester_works ? std::string(" and it still tests intact") : std::string("")) +
     ", a damaged one left as it was");
}

void check_scan(const std::string& scan_host) {
  // The screener's SCAN tail: " ", the work path, "\", the options.
  std::string tail = " ";
  tail += scratch.record.slots[slot::target_dir].c_str();
  tail += "\\";
  tail += scratch.record.slots[slot::work_dir_name].c_str();
  tail += "\\";
  tail += setting(slot::scan_options);
  empty_work();
  write_host_file(scratch.work_host + "/CLEAN.COM", sample_data("CLEAN.COM"));
  check_child_result clean = run_program_host(scan_host, tail);
  empty_work();
  write_host_file(scratch.work_host + "/EICAR.COM", eicar_test_text());
  check_child_result infected = run_program_host(scan_host, tail);
  empty_work();
  if (!passed(clean)) {
    bool alarm = clean.exited && clean.exit_code == 1;
    fail(std::string(alarm ? "SCAN raised its alarm on a clean file (" : "SCAN failed on a clean file (") +
         end_and_gist(clean) +
         "): every upload would be held as virus-suspected; if the scanner has no database, run "
         "freshclam or set VORKELT_CLAMAV_DB to a database file or folder");
    return;
  }
  if (!infected.started || !infected.exited || infected.exit_code == 0) {
    fail("SCAN passed a file carrying the EICAR test string (" + end_and_gist(infected) +
         "): infected uploads would be published; check the scanner's database");
    return;
  }
  ok("SCAN passes a clean file and raises its alarm on the EICAR test file (exit " +
     std::to_string(infected.exit_code) + ")");
}

// The configured SCAN names its database, version and date; a database
// older than VORKELT_MAX_DB_AGE_DAYS still scans, with a warning.
void check_scan_database(const std::string& scan_host) {
  check_child_result r = run_program_host(scan_host, " /DATABASE");
  std::string line = r.output.substr(0, r.output.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string lead = "SCAN database: ";
  bool told = r.exited && line.compare(0, lead.size(), lead) == 0;
  if (told && r.exit_code == 0) {
    ok(line);
  } else if (told && r.exit_code == 1) {
    warn(line);
  } else if (told) {
    fail(line);
  } else {
    warn("SCAN " + setting(slot::scan_path) + " does not tell its virus database's version (/DATABASE: " +
         end_and_gist(r) + "): make sure its signatures are kept up to date");
  }
}

void check_programs() {
  check_interpreter();

  std::string scan_host, pkunzip_host, pkzip_host, lha_host, pak_host, arj_host;
  bool scan = check_program_file(slot::scan_path, "SCAN", true, "scan.exe", "", scan_host);
  bool pkunzip = check_program_file(slot::pkunzip_path, "PKUNZIP", true, "pkunzip.exe", "", pkunzip_host);
  bool pkzip = check_program_file(slot::pkzip_path, "PKZIP", true, "pkzip.exe", "", pkzip_host);
  bool lha = check_program_file(slot::lha_path, "LHA", false, "lha.exe",
                                ".lzh uploads are not screened", lha_host);
  bool pak = check_program_file(slot::pak_path, "PAK", false, "pak.exe",
                                ".arc, .pak and .sdn uploads are not screened", pak_host);
  bool arj = check_program_file(slot::arj_path, "ARJ", false, "arj.exe",
                                ".arj uploads are not screened", arj_host);
  if (!(scan || pkunzip || pkzip || lha || pak || arj)) return;
  if (!make_scratch()) return;
  set_screener_view(scratch.record, scratch.start_dos);

  if (scan) {
    check_scan(scan_host);
    check_scan_database(scan_host);
  }

  std::vector<archive_member> members = sample_members();
  for (const archive_type_info& t : archive_types) {
    made_archive good = make_sample(t, members);
    write_host_file(scratch.upload_host + "/GOOD." + t.upper, good.bytes);
    write_host_file(scratch.upload_host + "/BAD." + t.upper, damaged_copy(good));
  }

  bool tester_ok[6] = {};
  for (int i = 0; i < 6; ++i) {
    const archive_type_info& t = archive_types[i];
    bool configured = t.program_slot == slot::pkunzip_path ? pkunzip
                      : t.program_slot == slot::lha_path   ? lha
                      : t.program_slot == slot::arj_path   ? arj
                                                           : pak;
    if (!configured) continue;
    std::string host = t.program_slot == slot::pkunzip_path ? pkunzip_host
                       : t.program_slot == slot::lha_path   ? lha_host
                       : t.program_slot == slot::arj_path   ? arj_host
                                                            : pak_host;
    check_extraction(t, host);
    int before = checks_failed;
    check_test(t);
    tester_ok[i] = checks_failed == before;
  }
  for (int i = 0; i < 6; ++i) {
    const archive_type_info& t = archive_types[i];
    if (!t.recommented) continue;
    bool zip = std::string(t.extension) == ".zip";
    bool configured = zip ? pkzip : t.program_slot == slot::arj_path ? arj : pak;
    if (!configured) continue;
    made_archive good = make_sample(t, members);
    check_recomment(t, zip ? "PKZIP" : t.program, good, tester_ok[i]);
  }
}

}  // namespace

int run_self_check(const char* config_name, const std::string& config_shown) {
  short_string<255> start;
  get_current_dir(current_drive(), start);
  start_dos = string_of(start);
  start_host = host_current_dir(current_drive());

  if (!read_operator_config(config_name, config_shown)) return check_not_run;
  check_target();
  check_dir_names();
  check_destination();
  check_fragments();
  check_tail_lengths();
  check_comment_file();
  check_log_file();
  check_start_dir();
  check_programs();
  remove_scratch();

  std::string warned =
      checks_warned == 0 ? "" : ", " + std::to_string(checks_warned) + (checks_warned == 1 ? " warning" : " warnings");
  if (checks_failed == 0)
    std::printf("vorkelt-check: all %d checks passed%s\n", checks_run, warned.c_str());
  else
    std::printf("vorkelt-check: %d of %d checks failed%s\n", checks_failed, checks_run, warned.c_str());
  std::fflush(stdout);
  return checks_failed == 0 ? check_all_passed : check_some_failed;
}
