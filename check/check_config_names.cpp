/*
 * Reads the operator's configuration and checks the directories it names, with advice in each
 * failure on what to change. check_target has to run before check_dir_names and check_destination,
 * because it sets target_ok, and those two skip their comparisons with the target while it is
 * false. check_target and check_destination stop at their first failure, whereas check_dir_names
 * goes on to judge its second name.
 */
#include "check/check_config_names.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "check/check_host_files.h"
#include "check/check_report.h"
#include "check/check_words.h"
#include "config/config_file.h"
#include "platform/dos_name.h"
#include "platform/drives.h"
#include "platform/host_path.h"
#include "platform/same_place.h"
#include "platform/text_file.h"
#include "screener/archive_move.h"

namespace check {

namespace {

// The DOS figure stops at 2,147,483,647, so a large disk would look like a
// full one there: the host's own figure goes beside it.
std::string free_space_text(long dos_free_bytes, const std::string& host) {
  std::string text = with_commas(dos_free_bytes) + " free bytes as DOS counts them";
  struct statvfs vfs;
  int rc;
  // A call interrupted by a signal is repeated; any other error leaves the loop with rc not zero.
  while ((rc = ::statvfs(host.c_str(), &vfs)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // Fetched before the string is put together, since building it could change errno.
    const char* cause = std::strerror(errno);
    return text + " (the host file system's own figure is unknown: " + cause + ")";
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Widening comes before
  // the multiplication: 1,000,000 blocks of 4096 bytes make 4,096,000,000, already beyond the DOS
  // figure's limit.
  unsigned long long host_free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return text + ", " + with_commas(static_cast<long long>(host_free)) + " on the host file system";
}

// The host path the work or spares directory will have inside the target.
std::string inner_host(const check_state& state, int s) {
  std::string path = setting(state, slot::target_dir) + "\\" + setting(state, s);
  std::string host;
  // An empty result means the path did not resolve, and the caller then has nothing to compare.
  if (resolve_dos_path(path.c_str(), 127, path_new_last, host) != 0) return "";
  return host;
}

}  // namespace

// Goes through the file twice, first to parse it into state.operator_config and then to count its
// lines. Only a failed open or parse in the first pass makes it return false.
bool read_operator_config(check_state& state, const char* config_name, const std::string& shown) {
  text_file file;
  int error = text_open_read(file, config_name);
  if (error != 0) {
    fail(state, "configuration " + shown + " cannot be opened (" + error_words(error) +
                    "): run vorkelt-setup in the directory the screener starts in, or give the file's path: "
                    "vorkelt-check PATH");
    return false;
  }
  error = read_config_lines(file, state.operator_config);
  // Closed before the error is looked at, so the failing path does not leave the file open.
  text_close(file);
  if (error != 0) {
    fail(state, "configuration " + shown + " cannot be read (" + error_words(error) + ")");
    return false;
  }
  // The count only informs: a number other than config_written_lines adds a note to the ok line
  // and does not fail the check. If the second open fails, the count stays 0.
  int lines = 0;
  if (text_open_read(file, config_name) == 0) {
    short_string<255> line;
    bool at_end = false;
    while (text_at_end(file, at_end) == 0 && !at_end && text_read_line(file, line) == 0) ++lines;
    text_close(file);
  }
  std::string note =
      lines == config_written_lines ? "" : " (vorkelt-setup writes " + std::to_string(config_written_lines) + ")";
  ok(state, "configuration " + shown + " read: " + std::to_string(lines) + " lines" + note);
  return true;
}

// The tests build on each other: a name, then a drive, then an existing directory, then write
// access. target_ok is set only after the last one.
void check_target(check_state& state) {
  std::string target = setting(state, slot::target_dir);
  if (target.empty()) {
    fail(state, "target directory (" + line_of(slot::target_dir) +
                    ") is empty: write the directory where the uploads wait, with its drive, e.g. C:\\UPLOAD");
    return;
  }
  if (!has_drive(target)) {
    fail(state, "target directory " + in_quotes(target) + " (" + line_of(slot::target_dir) +
                    ") does not begin with its drive letter and a colon: the screener names the work "
                    "directory by cutting those two characters off; write it as e.g. C:\\UPLOAD");
    return;
  }
  int error = resolve_dos_path(target.c_str(), 127, path_existing, state.target_host);
  // Resolving is not enough, since the path could also lead to a plain file. target_host may
  // already be filled in when this fails, so later checks go by target_ok and not by the path.
  if (error != 0 || !is_directory(state.target_host)) {
    fail(state, "target directory " + target + " does not exist: create it, or fix " + line_of(slot::target_dir) +
                    " (drive letters are mapped by VORKELT_DRIVES)");
    return;
  }
  if (::access(state.target_host.c_str(), W_OK) != 0) {
    fail(state, "target directory " + target + " (" + state.target_host +
                    ") cannot be written: the screener makes its work directories there; give this user "
                    "write access");
    return;
  }
  state.target_ok = true;
  ok(state, "target directory " + target + " exists (" + state.target_host + ")");
}

void check_dir_names(check_state& state) {
  const int slots[2] = {slot::work_dir_name, slot::spares_dir_name};
  const char* labels[2] = {"work directory name", "spares directory name"};
  // Records only that a name is well formed. A name that already exists in the target stays legal
  // and still takes part in the comparison of the two names at the end.
  bool legal[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    std::string name = setting(state, slots[i]);
    if (name.empty()) {
      fail(state, std::string(labels[i]) + " (" + line_of(slots[i]) +
                      ") is empty: write a plain directory name such as " + (i == 0 ? "WORK" : "SPARES"));
      continue;
    }
    // The two dot names are excluded explicitly, because they mean the target itself and its
    // parent, not a new directory inside it.
    if (!is_legal_component(name.c_str(), static_cast<int>(name.size())) || name == "." || name == "..") {
      fail(state, std::string(labels[i]) + " " + in_quotes(name) + " (" + line_of(slots[i]) +
                      ") is not one plain name: write it without drive, path, blanks or wildcards");
      continue;
    }
    legal[i] = true;
    // Without a usable target only the form of the name can be judged, and the ok line claims no
    // more than that.
    if (!state.target_ok) {
      ok(state, std::string(labels[i]) + " " + name + " is a plain name");
      continue;
    }
    std::string inside = setting(state, slot::target_dir) + "\\" + name;
    std::string host;
    // Here success in resolving is the failure: the name must not exist yet.
    if (resolve_dos_path(inside.c_str(), 127, path_existing, host) == 0) {
      fail(state, inside +
                      " already exists: the screener would stop before the first archive to ask "
                      "whether to go on; remove it (a stopped run may have left it) or choose another name "
                      "in " +
                      line_of(slots[i]));
      continue;
    }
    ok(state, std::string(labels[i]) + " " + name + " is free inside the target directory");
  }
  // An empty or malformed name has been reported already, so it is not compared. Case is ignored,
  // which makes WORK and work the same directory.
  if (legal[0] && legal[1] &&
      host_name_same_ignoring_case(setting(state, slot::work_dir_name).c_str(), setting(state, slot::spares_dir_name)))
    fail(state, "work and spares directory names are the same (" + setting(state, slot::work_dir_name) +
                    "): the screener cannot make both; choose two names (lines 2 and 3 of VORKELT.CFG)");
}

// Checks that the destination exists, is neither the target nor a directory the screener removes,
// can be written, and has room on its drive.
void check_destination(check_state& state) {
  std::string destination = setting(state, slot::destination_dir);
  const std::string where = " (" + line_of(slot::destination_dir) + ")";
  if (destination.empty()) {
    fail(state, "destination directory" + where +
                    " is empty: write the directory that receives the archives that passed, e.g. D:\\FILES");
    return;
  }
  if (!has_drive(destination)) {
    fail(state, "destination directory " + in_quotes(destination) + where +
                    " does not begin with its drive letter: the move tests the free space of the drive its "
                    "first character names and would halt; write it as e.g. D:\\FILES");
    return;
  }
  std::string host;
  int error = resolve_dos_path(destination.c_str(), 127, path_existing, host);
  if (error != 0 || !is_directory(host)) {
    fail(state, "destination directory " + destination + " does not exist: create it, or fix " +
                    line_of(slot::destination_dir) + " (drive letters are mapped by VORKELT_DRIVES)");
    return;
  }
  // Needs a target that passed its own check; otherwise the comparison is left out and the
  // remaining tests still run.
  if (state.target_ok && same_directory(destination.c_str(), setting(state, slot::target_dir).c_str())) {
    fail(state, "destination directory " + destination +
                    " is the target directory: an archive that "
                    "passed would be copied onto itself; choose another directory" +
                    where);
    return;
  }
  if (state.target_ok) {
    for (int s : {slot::work_dir_name, slot::spares_dir_name}) {
      std::string inner = inner_host(state, s);
      // An empty name is skipped because the joined path would then end at the target directory,
      // not at something inside it.
      if (!setting(state, s).empty() && !inner.empty() && host_name_same_ignoring_case(inner.c_str(), host)) {
        fail(state, "destination directory " + destination + " is the " +
                        (s == slot::work_dir_name ? "work" : "spares") +
                        " directory, which the screener empties and removes; choose another directory" + where);
        return;
      }
    }
  }
  if (::access(host.c_str(), W_OK) != 0) {
    fail(state,
         "destination directory " + destination + " (" + host + ") cannot be written: give this user write access");
    return;
  }
  // Turns the letter into a drive number, A being 1: d becomes D, code 68, which gives 4. Adding
  // 64 again restores the letter for the messages.
  int drive = std::toupper(static_cast<unsigned char>(destination[0])) - 64;
  long free_bytes = disk_free(drive);
  std::string drive_name = std::string(1, static_cast<char>(drive + 64)) + ":";
  // A negative figure means the free space is unknown. It ends up in this branch too, with wording
  // of its own, so that it is not printed as a byte count.
  if (free_bytes < free_space_threshold) {
    fail(state, "drive " + drive_name + " of the destination directory has " +
                    (free_bytes < 0 ? std::string("no free space known") : free_space_text(free_bytes, host)) +
                    "; the move needs " + with_commas(free_space_threshold) +
                    " and halts the run otherwise: make room, or choose a directory on another drive");
    return;
  }
  ok(state, "destination directory " + destination + " exists, is not the target, and drive " + drive_name + " has " +
                free_space_text(free_bytes, host) + " (" + with_commas(free_space_threshold) + " needed)");
}

}  // namespace check
