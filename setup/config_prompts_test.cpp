/*
 * Tests the three path checks directly, without prompts or typed input, on a test drive with C:
 * and D:. Tables pair a typed text with the expected answer, and other tests look at what a check
 * leaves behind: the current directory of each drive, and the log file on the host. Relative names
 * such as PROG.EXE count on C:\BBS being the current directory.
 */
#include "setup/config_prompts.h"

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "setup/setup_state.h"
#include "setup/setup_test_drive.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

short_string<255> text(const char* s) {
  short_string<255> t;
  t.assign(s);
  return t;
}

struct check_case {
  const char* typed;
  bool accepted;
};

// Asks for the current drive as well as its directory, so a check that ended on D: fails here too.
void expect_back_at_start(const char* typed) {
  short_string<255> now;
  get_current_dir(current_drive(), now);
  EXPECT_STREQ("C:\\BBS", now.c_str()) << "after " << typed;
}

// start_dir is C:\BBS throughout; D:\IN exists on the second drive.
TEST(directory_check, changes_there_and_back) {
  start_dir.assign("C:\\BBS");
  // "d:" only switches the drive and passes, while D:\UPLOAD fails because UPLOAD exists on C:
  // alone. PROG.EXE exists but is a file, so it is no directory to change to.
  const check_case cases[] = {
      {"C:\\UPLOAD", true},  {"c:\\upload", true},   {"REL", true},      {"..\\UPLOAD", true}, {"\\UPLOAD", true},
      {"C:", true},          {"d:", true},           {"D:\\IN", true},   {"", true},           {"Q:", false},
      {"Q:\\UPLOAD", false}, {"C:\\MISSING", false}, {"MISSING", false}, {"PROG.EXE", false},  {"D:\\UPLOAD", false},
  };
  for (const check_case& c : cases) {
    EXPECT_EQ(c.accepted, directory_check(text(c.typed))) << c.typed;
    expect_back_at_start(c.typed);
  }
}

TEST(directory_check, leaves_another_drive_where_it_was_checked) {
  start_dir.assign("C:\\BBS");
  ASSERT_TRUE(directory_check(text("D:\\IN")));
  short_string<255> d_dir;
  get_current_dir(4, d_dir);  // D:
  EXPECT_STREQ("D:\\IN", d_dir.c_str());
  // Moves D: back to its root, so that later tests do not start with \IN as its current directory.
  ASSERT_TRUE(directory_check(text("D:\\")));
}

TEST(open_check, takes_existing_writable_files_only) {
  const check_case cases[] = {
      {"PROG.EXE", true},
      {"prog.exe", true},
      {"C:\\BBS\\PROG.EXE", true},
      {"..\\TOOLS\\SCAN.EXE", true},
      {"", true},
      {"MISSING.EXE", false},
      {"C:\\UPLOAD", false},
      {"RO.EXE", false},
      {"Q:\\PROG.EXE", false},
      {"C:\\NODIR\\PROG.EXE", false},
      {"PROG.EXE\\X", false},
  };
  for (const check_case& c : cases) EXPECT_EQ(c.accepted, open_check(text(c.typed))) << c.typed;
}

TEST(create_check, refuses_what_cannot_be_a_log) {
  const check_case cases[] = {
      {"C:\\NODIR\\NEW.LOG", false},
      {"Q:\\NEW.LOG", false},
      {"C:\\UPLOAD", false},
      {"C:\\LOGS\\RO.LOG", false},
      {"", true},
  };
  for (const check_case& c : cases) EXPECT_EQ(c.accepted, create_check(text(c.typed))) << c.typed;
  // A refusal must leave no trace: the read-only log keeps its text, and the missing directory has
  // not been made.
  EXPECT_EQ("kept\r\n", read_file(test_drive_c() + "/LOGS/RO.LOG"));
  EXPECT_FALSE(path_exists(test_drive_c() + "/NODIR"));
}

TEST(create_check, creates_a_missing_log_empty) {
  const std::string host = test_drive_c() + "/LOGS/NEW.LOG";
  // A file left by an earlier run would send the check down the append path instead of the create
  // path, so it is removed first.
  remove_tree(host);
  EXPECT_TRUE(create_check(text("C:\\LOGS\\NEW.LOG")));
  ASSERT_TRUE(path_exists(host));
  EXPECT_EQ("", read_file(host));
}

TEST(create_check, keeps_an_existing_log_whole) {
  EXPECT_TRUE(create_check(text("..\\LOGS\\OLD.LOG")));
  EXPECT_EQ("earlier report\r\nsecond line\r\n", read_file(test_drive_c() + "/LOGS/OLD.LOG"));
}

}  // namespace
