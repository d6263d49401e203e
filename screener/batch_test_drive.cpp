#include "screener/batch_test_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "platform/drives.h"
#include "platform/start.h"
#include "screener/screener_state.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

std::string root_c;
std::string root_d;
bool mounted = false;

// The console is the controlling terminal when there is one; these tests
// read the console on standard output, so they run without one.
struct leave_terminal {
  leave_terminal() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    close(fd);
    if (setsid() >= 0) return;
    pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
      setsid();
      return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
} left_terminal;

void empty_directory(const std::string& dir) {
  remove_tree(dir);
  mkdir(dir.c_str(), 0755);
}

class test_drive_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string base = make_scratch_dir("batch");
    root_c = base + "/c";
    root_d = base + "/d";
    mkdir(root_c.c_str(), 0755);
    mkdir(root_d.c_str(), 0755);
    std::string map = "C=" + root_c + ";D=" + root_d;
    setenv("VORKELT_DRIVES", map.c_str(), 1);
    if (chdir(root_c.c_str()) != 0) std::abort();
    static char name[] = "batch_test";
    static char* argv[] = {name, nullptr};
    platform_start(1, argv);
  }
  void TearDown() override {
    if (chdir("/") != 0) return;
    if (mounted) umount(root_d.c_str());
    remove_tree(root_c.substr(0, root_c.size() - 2));
  }
};

::testing::Environment* const drive_environment =
    ::testing::AddGlobalTestEnvironment(new test_drive_environment);

}  // namespace

const std::string& drive_c() { return root_c; }
const std::string& drive_d() { return root_d; }
bool small_drive_mounted() {
  // Mounted on first use only, so most test processes never mount.
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::string size = "size=" + std::to_string(small_drive_bytes);
    mounted = geteuid() == 0 && mount("vorkelt-test", root_d.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  return mounted;
}

void reset_test_drive() {
  if (chdir("/") != 0) std::abort();
  empty_directory(root_c);
  // A mount point cannot be removed; empty it instead.
  if (mounted) {
    std::vector<std::string> names;
    if (DIR* d = opendir(root_d.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    for (const std::string& n : names) remove_tree(root_d + "/" + n);
  } else {
    empty_directory(root_d);
  }
  if (change_dir("C:\\") != 0) std::abort();
  set_disk_free_override(-1);
}

void set_test_configuration() {
  for (config_value& v : config.slots) v.clear();
  config.slots[slot::target_dir].assign("C:\\UPLOAD");
  config.slots[slot::work_dir_name].assign("WORK");
  config.slots[slot::spares_dir_name].assign("SPARES");
  config.slots[slot::extract_masks].assign(" *.com *.exe *.ovr");
  config.slots[slot::scan_options].assign(" /NOMEM");
  config.slots[slot::arj_extract_command].assign(" e");
  config.slots[slot::log_path].assign("C:\\TEST.LOG");
  config.slots[slot::destination_dir].assign("C:\\PUB");
  config.slots[slot::comment_path].assign("C:\\CMT.TXT");
  target_tail.assign("\\UPLOAD\\");
  start_dir.assign("C:\\");
  scan_invoked = false;
  not_moved = 1;
  suppress_testing = suppress_recomment = suppress_moving = false;
}
