#include "check/check_program_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "check/check_report.h"
#include "check/check_words.h"
#include "platform/host_path.h"
#include "platform/start.h"

// Where the stand-ins are installed, seen from the folder of the installed
// programs; in a build tree they lie in "tools" beside the programs.
#ifndef VORKELT_STANDIN_RELATIVE
#define VORKELT_STANDIN_RELATIVE "../libexec/vorkelt/tools"
#endif

namespace check {

std::string stand_in_hint(const char* file_name) {
  std::string programs = executable_folder();
  std::string places[2] = {programs + "/" + VORKELT_STANDIN_RELATIVE, programs + "/tools"};
  for (const std::string& place : places) {
    std::error_code ec;
    std::string host = std::filesystem::weakly_canonical(place + "/" + file_name, ec).string();
    std::string dos;
    if (!ec && ::access(host.c_str(), X_OK) == 0) {
      if (host_to_dos(host, dos)) return "the stand-in " + dos;
      return "the stand-in " + host + " (under no drive of VORKELT_DRIVES yet)";
    }
  }
  return std::string("the stand-in ") + file_name;
}

bool check_program_file(check_state& state, int program_slot, const char* label, bool required, const char* stand_in,
                        const char* skipped, std::string& host) {
  std::string path = setting(state, program_slot);
  const std::string where = " (" + line_of(program_slot) + ")";
  if (path.empty()) {
    if (required)
      fail(state, std::string(label) + where + " is empty: " + label + " is not optional; set it to " +
                      stand_in_hint(stand_in));
    else
      ok(state, std::string(label) + " is not configured: " + skipped + " (set" + where.substr(1, where.size() - 2) +
                    " to " + stand_in_hint(stand_in) + " to screen them)");
    // An unset optional program has just been counted as OK, yet the result is false, so that the
    // caller does not try to run it.
    return false;
  }
  if (!has_drive(path)) {
    fail(state, std::string(label) + " " + in_quotes(path) + where +
                    " is not a full path with its drive letter; set it to " + stand_in_hint(stand_in));
    return false;
  }
  // host is filled before the remaining tests, so it can hold a path even when the result is
  // false; callers must go by the result.
  int error = resolve_dos_path(path.c_str(), 79, path_existing, host);
  struct stat st;
  // A path that resolves to a directory leaves error at 0, and the message then words code 2
  // instead.
  if (error != 0 || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(state, std::string(label) + " " + path + where + " does not exist (" + error_words(error ? error : 2) +
                    "); set it to " + stand_in_hint(stand_in));
    return false;
  }
  if (::access(host.c_str(), X_OK) != 0) {
    fail(state, std::string(label) + " " + path + " (" + host +
                    ") is not executable: give it an "
                    "execute bit, or set" +
                    where.substr(1, where.size() - 2) + " to " + stand_in_hint(stand_in));
    return false;
  }
  return true;
}

}  // namespace check
