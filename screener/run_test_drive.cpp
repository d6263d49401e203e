#include "screener/run_test_drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/drives.h"

using namespace test_support;

namespace {

// The process's two drives, made before the first test and removed after
// the last: the one record of this environment.
class scratch_drives : public ::testing::Environment {
 public:
  std::string c;
  std::string d;
  void SetUp() override {
    c = make_scratch_dir("screener-c");
    d = make_scratch_dir("screener-d");
    setenv("VORKELT_DRIVES", ("C=" + c + ";D=" + d).c_str(), 1);
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    if (chdir("/") != 0) return;
    remove_tree(c);
    remove_tree(d);
  }
};
scratch_drives* const drives = static_cast<scratch_drives*>(::testing::AddGlobalTestEnvironment(new scratch_drives));

}  // namespace

const std::string& drive_c() { return drives->c; }
const std::string& drive_d() { return drives->d; }

std::string config_text(const std::vector<std::string>& values) {
  std::string text;
  for (const auto& value : values) text += (value.empty() ? "" : value + ";") + "\r\n";
  return text;
}

child_drive::child_drive(const std::string& tag) : root(make_scratch_dir(tag)) {}
child_drive::~child_drive() { remove_tree(root); }

child_options child_drive::options(const std::vector<std::string>& argv, const std::string& dir) const {
  child_options o;
  o.argv = argv;
  // Drive E holds the built programs, so the default COMSPEC (the command
  // interpreter beside the screener) has a DOS name.
  std::string bin = screener_program();
  bin.erase(bin.rfind('/'));
  o.env = {"VORKELT_DRIVES=C=" + root + ";E=" + bin, "COMSPEC"};
  o.cwd = dir.empty() ? root : root + "/" + dir;
  o.timeout_seconds = 30;
  return o;
}

std::string probe_program() { return bin_path("test-tools/run_probe"); }
std::string screener_program() { return bin_path("vorkelt"); }

std::string without_cr(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}
