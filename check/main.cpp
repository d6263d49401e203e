// vorkelt-check [PATH]: checks a configuration before it is trusted with
// uploads. PATH is the configuration file or the directory that holds
// "VORKELT.CFG"; without it, the current directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "check/self_check.h"
#include "config/config_file.h"
#include "platform/dos_name.h"
#include "platform/host_path.h"
#include "platform/program_arguments.h"
#include "platform/start.h"

namespace {

const program_about about = {"vorkelt-check", "[CONFIGURATION-FILE | DIRECTORY]",
                             "Checks a vorkelt configuration before it is trusted with uploads (VORKELT.CFG in the\n"
                             "current directory by default): every directory, file and configured program, on\n"
                             "archives of its own making, and the age of SCAN's virus database. One line per\n"
                             "check; exit status 0 when all passed, 1 when one failed, 2 when none could run.\n"
                             "See vorkelt-check(1).\n"};

}  // namespace

// Moves to the configuration's folder, finds a name for the file that DOS rules accept, and leaves
// the rest to run_self_check. A failure before that call exits with 2.
int main(int argc, char** argv) {
  answer_help_or_version(argc, argv, about);
  // A file whose name begins with "-" has to be given as ./-name.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr,
                 "vorkelt-check: usage: vorkelt-check [CONFIGURATION-FILE | DIRECTORY] (vorkelt-check --help)\n");
    return check::check_not_run;
  }
  std::string file_name = config_file_name;
  // file_name is what gets opened, while shown stays close to what the operator typed, for
  // messages.
  std::string shown = config_file_name;
  if (argc == 2) {
    // The checks run where the screener would start: in the folder that
    // holds the configuration.
    std::string path = argv[1];
    struct stat st;
    std::string folder = path;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      shown = path + "/" + config_file_name;
    } else {
      size_t slash = path.rfind('/');
      // "my.cfg" gives the folder ".", "/my.cfg" gives "/" and "/etc/bbs/my.cfg" gives "/etc/bbs".
      // The root needs its own case because substr(0, 0) would be empty.
      folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
      file_name = slash == std::string::npos ? path : path.substr(slash + 1);
      shown = path;
    }
    if (::chdir(folder.c_str()) != 0) {
      std::fprintf(stderr, "vorkelt-check: %s: %s\n", folder.c_str(), std::strerror(errno));
      return check::check_not_run;
    }
  }
  // The count of 1 leaves the path argument out of what the platform layer is told about.
  platform_start(1, argv);
  // A name that breaks DOS rules is looked up by its full host path instead, which is why the
  // current directory is put in front of it.
  if (!is_legal_component(file_name.c_str(), static_cast<int>(file_name.size()))) {
    char cwd[4096];
    std::string dos;
    if (!::getcwd(cwd, sizeof cwd) || !host_to_dos(std::string(cwd) + "/" + file_name, dos)) {
      std::fprintf(stderr, "vorkelt-check: %s: no DOS name reaches it through VORKELT_DRIVES\n", shown.c_str());
      return check::check_not_run;
    }
    file_name = dos;
  }
  return check::run_self_check(file_name.c_str(), shown);
}
