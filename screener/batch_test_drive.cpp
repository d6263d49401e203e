#include "screener/batch_test_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/drives.h"
#include "platform/start.h"
#include "screener/screener_state.h"
#include "testing/started_child.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// The console is the controlling terminal when there is one; these tests
// read the console on standard output, so they run without one. A process
// that leads its group cannot leave it, so the tests go on in a child of a
// session of its own and this one ends as the child does.
void leave_terminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  close(fd);
  if (setsid() >= 0) return;
  started_child child;
  pid_t pid = fork_child(child, child_output_inherit, true);
  if (pid <= 0) return;
  child_end end = wait_child(child);
  _exit(end.exited ? end.exit_code : 128 + end.signal);
}

void empty_directory(const std::string& dir) {
  remove_tree(dir);
  mkdir(dir.c_str(), 0755);
}

// The process's two drives, made before the first test: the one record of
// this environment.
class test_drive_environment : public ::testing::Environment {
 public:
  std::string root_c;
  std::string root_d;
  bool mount_tried = false;  // D:\ is mounted on first use only, so most test processes never mount
  bool mounted = false;

  void SetUp() override {
    leave_terminal();
    std::string base = make_scratch_dir("batch");
    root_c = base + "/c";
    root_d = base + "/d";
    mkdir(root_c.c_str(), 0755);
    mkdir(root_d.c_str(), 0755);
    std::string map = "C=" + root_c + ";D=" + root_d;
    setenv("VORKELT_DRIVES", map.c_str(), 1);
    if (chdir(root_c.c_str()) != 0) std::abort();
    char name[] = "batch_test";
    char* argv[] = {name, nullptr};
    platform_start(1, argv);
  }
  void TearDown() override {
    if (chdir("/") != 0) return;
    if (mounted) umount(root_d.c_str());
    remove_tree(root_c.substr(0, root_c.size() - 2));
  }
};

test_drive_environment* const drives =
    static_cast<test_drive_environment*>(::testing::AddGlobalTestEnvironment(new test_drive_environment));

}  // namespace

const std::string& drive_c() { return drives->root_c; }
const std::string& drive_d() { return drives->root_d; }
bool small_drive_mounted() {
  if (!drives->mount_tried) {
    drives->mount_tried = true;
    std::string size = "size=" + std::to_string(small_drive_bytes);
    drives->mounted = geteuid() == 0 && mount("vorkelt-test", drives->root_d.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  return drives->mounted;
}

void reset_test_drive() {
  const std::string& root_c = drives->root_c;
  const std::string& root_d = drives->root_d;
  if (chdir("/") != 0) std::abort();
  empty_directory(root_c);
  // A mount point cannot be removed; empty it instead.
  if (drives->mounted) {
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
