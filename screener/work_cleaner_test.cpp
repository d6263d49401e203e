/*
 * Runs clean_work_directory on a test C: drive kept in a host directory, and checks both its
 * console lines and what is left on disk. The fixture resets the drive and the configuration and
 * makes UPLOAD/WORK before each test, so a test may change the configuration or leave files
 * behind.
 */
#include "screener/work_cleaner.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "screener/batch_test_drive.h"
#include "screener/screener_state.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

class work_cleaner : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_test_drive();
    set_test_configuration();
    mkdir((drive_c() + "/UPLOAD").c_str(), 0755);
    mkdir(work().c_str(), 0755);
  }
  static std::string work() { return drive_c() + "/UPLOAD/WORK"; }
};

TEST_F(work_cleaner, empty_work_directory_gives_no_output) {
  testing::internal::CaptureStdout();
  clean_work_directory();
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(work_cleaner, deletes_ordinary_files_and_leaves_hidden_files_and_subdirectories) {
  write_file(work() + "/A.EXE", "a");
  write_file(work() + "/NOEXT", "n");
  write_file(work() + "/.HIDDEN", "h");
  mkdir((work() + "/SUB").c_str(), 0755);
  write_file(work() + "/SUB/DEEP.EXE", "d");
  testing::internal::CaptureStdout();
  clean_work_directory();
  // The exact text also fixes the order, A.EXE before NOEXT, and would show any line written for
  // the hidden file or for SUB.
  EXPECT_EQ("Deleting:C:\\UPLOAD\\WORK\\A.EXE\nDeleting:C:\\UPLOAD\\WORK\\NOEXT\n",
            testing::internal::GetCapturedStdout());
  EXPECT_FALSE(path_exists(work() + "/A.EXE"));
  EXPECT_FALSE(path_exists(work() + "/NOEXT"));
  EXPECT_TRUE(path_exists(work() + "/.HIDDEN"));
  EXPECT_TRUE(path_exists(work() + "/SUB/DEEP.EXE"));
}

TEST_F(work_cleaner, root_target_dir_keeps_its_doubled_backslash) {
  // A root already ends in a backslash and the cleaner adds its own, so the path has two in a row;
  // the file must still be found and deleted through it.
  config.slots[slot::target_dir].assign("C:\\");
  mkdir((drive_c() + "/WORK").c_str(), 0755);
  write_file(drive_c() + "/WORK/A.COM", "a");
  testing::internal::CaptureStdout();
  clean_work_directory();
  EXPECT_EQ("Deleting:C:\\\\WORK\\A.COM\n", testing::internal::GetCapturedStdout());
  EXPECT_FALSE(path_exists(drive_c() + "/WORK/A.COM"));
}

TEST_F(work_cleaner, read_only_member_is_an_io_failure_stop) {
  write_file(work() + "/RO.EXE", "r");
  chmod((work() + "/RO.EXE").c_str(), 0444);
  // The Deleting line is written before the attempt, so it appears even though the deletion then
  // stops with error 5.
  EXPECT_STOP(clean_work_directory(), 5,
              "^Deleting:C:\\\\UPLOAD\\\\WORK\\\\RO.EXE\nRuntime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
  EXPECT_TRUE(path_exists(work() + "/RO.EXE"));
}

TEST_F(work_cleaner, more_members_than_the_search_list_holds_are_all_deleted) {
  char name[16];
  // With 256 entries to a list, 600 files need at least three passes, such as 256, 256 and 88, and
  // one more that finds nothing.
  for (int i = 0; i < 600; ++i) {
    std::snprintf(name, sizeof name, "M%04d.EXE", i);
    write_file(work() + "/" + name, "m");
  }
  testing::internal::CaptureStdout();
  clean_work_directory();
  std::string out = testing::internal::GetCapturedStdout();
  int lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(600, lines);
  EXPECT_EQ(0, rmdir(work().c_str())) << "the work directory is empty afterwards";
}

}  // namespace
