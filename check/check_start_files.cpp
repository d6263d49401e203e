/*
 * Checks the files the screener touches when it starts and when it logs, without changing them.
 * Each function reports one verdict and returns at the first thing that decides it. Device names
 * are sorted out before a path is treated as a file. The log check moves to the target directory
 * for relative paths and must come back to state.start_dos each time, because the current
 * directory is shared by the whole process and the start directory check looks up bare names in
 * it.
 */
#include "check/check_start_files.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "check/check_host_files.h"
#include "check/check_report.h"
#include "check/check_words.h"
#include "platform/byte_file.h"
#include "platform/drives.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"
#include "platform/text_file.h"
#include "screener/prepare_comment_files.h"
#include "screener/screener_run.h"

namespace check {

void check_comment_file(check_state& state) {
  std::string path = setting(state, slot::comment_path);
  if (path.empty()) {
    fail(state, "comment file (" + line_of(slot::comment_path) +
                    ") is empty, so the screener would read the comment from its standard input: name a "
                    "comment file, even an empty one");
    return;
  }
  // Read as a file, CON would wait here for the operator's typing.
  text_device device = text_device_named(path.c_str());
  if (device == con_device) {
    fail(state, "comment file " + path + " (" + line_of(slot::comment_path) +
                    ") is the console, so every run would wait for the comment to be typed: name a comment "
                    "file, even an empty one");
    return;
  }
  if (device == nul_device) {
    ok(state, "comment file " + path + " is the null device: the archives get a blank comment");
    return;
  }
  text_file file;
  int error = text_open_read(file, path.c_str());
  if (error != 0) {
    fail(state, "comment file " + path + " cannot be read (" + error_words(error) +
                    "): the screener stops at start without it; create it (an empty file gives a blank "
                    "comment) or fix " +
                    line_of(slot::comment_path));
    return;
  }
  // An empty file gives 0 lines and is still OK, as the messages above promise the operator.
  int lines = 0;
  short_string<255> line;
  bool at_end = false;
  while (text_at_end(file, at_end) == 0 && !at_end && text_read_line(file, line) == 0) ++lines;
  text_close(file);
  ok(state, "comment file " + path + " can be read (" + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                (lines > 17 ? "; ARJ archives keep the first 16" : "") + ")");
}

void check_log_file(check_state& state) {
  std::string path = setting(state, slot::log_path);
  if (path.empty()) {
    ok(state, "log: the entries go to the screener's standard output (" + line_of(slot::log_path) + " is empty)");
    return;
  }
  // A relative log path is taken in the target directory, the current one
  // while the entries are written.
  bool in_target = state.target_ok && change_dir(setting(state, slot::target_dir).c_str()) == 0;
  text_device device = text_device_named(path.c_str());
  // Goes back before any verdict is given, so that none of the returns below leaves the process in
  // the target directory.
  if (in_target) change_dir(state.start_dos.c_str());
  if (device != no_device) {
    ok(state, "log " + path +
                  (device == nul_device ? " is the null device: the entries are thrown away"
                                        : " is the console: the entries go to the screen"));
    return;
  }
  std::string host;
  // existing keeps the result of the first lookup, and 0 means that the log is there. Otherwise a
  // second lookup with path_new_last asks for the host path of a file still to be created; if that
  // fails too, host is emptied, which is the sign for a missing directory. The second result is
  // not stored, so a log that is yet to be created still has a nonzero existing further down.
  int existing = 0;
  if (state.target_ok && change_dir(setting(state, slot::target_dir).c_str()) == 0) {
    existing = resolve_dos_path(path.c_str(), 79, path_existing, host);
    if (existing != 0 && resolve_dos_path(path.c_str(), 79, path_new_last, host) != 0) host.clear();
    change_dir(state.start_dos.c_str());
  } else {
    existing = resolve_dos_path(path.c_str(), 79, path_existing, host);
    if (existing != 0 && resolve_dos_path(path.c_str(), 79, path_new_last, host) != 0) host.clear();
  }
  if (host.empty()) {
    fail(state, "log file " + path + ": its directory does not exist (path not found); create it or fix " +
                    line_of(slot::log_path));
    return;
  }
  if (existing != 0) {
    // Creating a file needs write access to its folder, so the folder is tested in place of the
    // missing log.
    std::string folder = std::filesystem::path(host).parent_path().string();
    if (::access(folder.c_str(), W_OK) != 0) {
      fail(state, "log file " + path + " does not exist and its directory " + folder +
                      " cannot be written: the first entry could not create it");
      return;
    }
    ok(state, "log file " + path + " does not exist yet; the first entry creates it (" + host + ")");
    return;
  }
  // Resolving a path succeeds for a directory as well, so this is ruled out before the log is
  // opened.
  if (is_directory(host)) {
    fail(state, "log file " + path + " is a directory: name a file in " + line_of(slot::log_path));
    return;
  }
  // Opening with read-write access proves an entry can be appended; the
  // append itself is left to the screener, so the log stays as it is.
  byte_file file;
  int error = 0;
  // The file is opened by its DOS path and not by the host path found above, so a relative name
  // needs the target directory as the current one again.
  if (state.target_ok && change_dir(setting(state, slot::target_dir).c_str()) == 0) {
    error = byte_open_existing(file, path.c_str());
    change_dir(state.start_dos.c_str());
  } else {
    error = byte_open_existing(file, path.c_str());
  }
  if (error != 0) {
    fail(state, "log file " + path + " cannot be appended to (" + error_words(error) +
                    (error == 5 ? ": it is read-only; give it a write bit" : "") + ")");
    return;
  }
  char buffer[512];
  int got = 0;
  // The size for the verdict is added up while reading: in full blocks, a log of 1,300 bytes gives
  // 512, 512 and 276, and a read of 0 bytes ends the loop.
  long total = 0;
  while (byte_read(file, buffer, sizeof buffer, got) == 0 && got > 0) total += got;
  byte_close(file);
  ok(state, "log file " + path + " can be read and appended (" + with_commas(total) + " bytes, left unchanged)");
}

void check_start_dir(check_state& state) {
  // These names carry no directory, so they are looked up in the current one.
  const char* names[4] = {main_comment_name, arj_comment_name, arj_response_name, pak_response_name};
  for (const char* name : names) {
    int attributes = 0;
    // A name whose attributes cannot be read, such as a file that does not exist yet, is passed
    // over; whether it can be created is left to the directory test below.
    if (get_attributes(name, attributes) != 0) continue;
    // Either bit is enough to stop the screener from overwriting the file. When both are set, the
    // message calls it a directory.
    if (attributes & (attr_read_only | attr_directory)) {
      fail(state, std::string(name) + " in " + state.start_dos + " is " +
                      ((attributes & attr_directory) ? "a directory" : "read-only") +
                      ": the screener must overwrite it at start; remove it");
      return;
    }
  }
  // Existing files that can be overwritten are not enough, since missing ones have to be created.
  // access needs a host path, hence start_host here and the DOS form for the operator.
  if (::access(state.start_host.c_str(), W_OK) != 0) {
    fail(state, "start directory " + state.start_dos + " (" + state.start_host +
                    ") cannot be written: the screener makes its temporary comment and response files there");
    return;
  }
  ok(state, "start directory " + state.start_dos + " can hold the temporary files");
}

}  // namespace check
