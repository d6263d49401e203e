// PKUNZIP when the Linux tools it drives hang or are missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tools/standin/role_zip_fixture.h"

using namespace test_support;

namespace {

TEST_F(ZipRole, HangingToolIsStoppedWithItsWholeGroup) {
  std::string fakes = drive.root + "/fakebin";
  mkdir(fakes.c_str(), 0755);
  ASSERT_EQ(0, symlink(bin_path("../tests/standin_fake_tool").c_str(), (fakes + "/unzip").c_str()));
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  std::string pids = drive.root + "/pids";
  child_result r =
      run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"},
                  {"VORKELT_TOOL_TIMEOUT=2", "PATH=" + fakes + ":" + getenv("PATH"), "FAKE_TOOL_PIDS=" + pids});
  EXPECT_NE(0, r.exit_code);
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(std::string::npos, r.out.find("unzip did not end within 2 seconds and was stopped")) << r.out;
  std::istringstream text(read_file(pids));
  // Zero stands for a number that could not be read; the two asserts then end the test before kill
  // is given 0, which means the caller's own process group.
  pid_t tool = 0, left_behind = 0;
  text >> tool >> left_behind;
  ASSERT_GT(tool, 0);
  ASSERT_GT(left_behind, 0);
  // Both were killed; the orphan is reaped by init, so allow it a moment.
  for (int i = 0; i < 100 && kill(left_behind, 0) == 0; ++i) usleep(20000);
  // Signal 0 sends nothing and only asks whether the process exists.
  EXPECT_NE(0, kill(tool, 0));
  EXPECT_NE(0, kill(left_behind, 0));
}

TEST_F(ZipRole, MissingToolFailsClosed) {
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  std::string empty = drive.root + "/nobin";
  mkdir(empty.c_str(), 0755);
  // PATH names one empty folder, so the search for unzip comes up with nothing.
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, {"PATH=" + empty});
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("unzip could not be run")) << r.out;
}

}  // namespace
