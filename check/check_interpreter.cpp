/*
 * Decides whether the command interpreter can be run and reports it in one line. The name is taken
 * as a DOS path, resolved to a host path, and the host file is tested last. Every failure returns
 * early, so state.comspec_ok is set only when all the tests have passed.
 */
#include "check/check_interpreter.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "check/check_host_files.h"
#include "check/check_report.h"
#include "check/check_tails.h"
#include "check/check_words.h"
#include "platform/environment.h"
#include "platform/host_path.h"
#include "platform/start.h"

namespace check {

void check_interpreter(check_state& state) {
  short_string<255> comspec;
  // Steers only the wording of the lines below, telling an interpreter named by COMSPEC from one
  // found without it.
  bool set = getenv("COMSPEC") != nullptr;
  read_environment("COMSPEC", comspec);
  std::string dos = string_of(comspec);
  if (dos.empty()) {
    std::string folder = executable_folder();
    std::string beside = folder + "/vorkelt-command";
    if (set)
      fail(state, "command interpreter " + std::string(getenv("COMSPEC")) +
                      " (COMSPEC) is under no drive of VORKELT_DRIVES: map a drive letter onto its folder");
    else if (::access(beside.c_str(), X_OK) == 0)
      fail(state, "command interpreter " + beside +
                      " is under no drive of VORKELT_DRIVES: map a "
                      "drive letter onto its folder (for example B=" +
                      folder + "), or set COMSPEC to the path of vorkelt-command");
    else
      fail(state,
           "no command interpreter: COMSPEC is unset and vorkelt-command is not beside this "
           "program; set COMSPEC to the path of vorkelt-command");
    return;
  }
  int error = resolve_dos_path(dos.c_str(), 79, path_existing, state.comspec_host);
  // The order matters: comspec_host is worth testing only once the path has resolved. A directory
  // needs a test of its own, because X_OK on a directory means that it can be searched, and access
  // alone would accept it.
  if (error != 0 || ::access(state.comspec_host.c_str(), X_OK) != 0 || is_directory(state.comspec_host)) {
    fail(state, "command interpreter " + dos + (set ? " (COMSPEC)" : "") +
                    " cannot be run: " + (error ? error_words(error) : "not an executable file") +
                    "; the screener runs every test and re-comment through it: set COMSPEC to the path of "
                    "vorkelt-command");
    return;
  }
  state.comspec_ok = true;
  ok(state, "command interpreter " + dos + (set ? " (COMSPEC)" : "") + " exists");
}

}  // namespace check
