/*
 * Drives the abort question with typed text on standard input and checks the output, the exit code
 * and what is left on disk. Each check runs in a child process, since a confirmed abort ends the
 * process; the files it deletes are really gone for the parent too. Exit code 42 is the tests' own
 * mark that the check returned and the run would go on.
 */
#include "screener/operator_abort.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "screener/batch_test_drive.h"
#include "screener/screener_state.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

short_string<255> text_of(const std::string& s) {
  short_string<255> t;
  t.assign(s.c_str(), static_cast<int>(s.size()));
  return t;
}

const char* const temporary_files[] = {"MAINCMNT.$$$", "ARJCMT.$$$", "ARJRSP.&&&", "PAKRSP.&&&"};

// Without a terminal the console reads standard input; the statement runs
// in a death test whose standard input holds what the operator typed.
void with_typed_input(const std::string& typed) {
  std::string path = drive_c() + "/TYPED.TXT";
  write_file(path, typed);
  int fd = open(path.c_str(), O_RDONLY);
  // Makes the file standard input; descriptor 0 stays open when fd is closed.
  dup2(fd, 0);
  close(fd);
}

class operator_abort : public ::testing::Test {
 protected:
  // Builds everything the abort removes, because one missing directory or file would turn a normal
  // abort into an I/O failure stop.
  void SetUp() override {
    reset_test_drive();
    set_test_configuration();
    mkdir((drive_c() + "/BBS").c_str(), 0755);
    mkdir((drive_c() + "/UPLOAD").c_str(), 0755);
    mkdir((drive_c() + "/UPLOAD/WORK").c_str(), 0755);
    mkdir((drive_c() + "/UPLOAD/SPARES").c_str(), 0755);
    for (const char* name : temporary_files) write_file(drive_c() + "/BBS/" + name, "t");
    start_dir.assign("C:\\BBS");
  }
  void abort_check() { check_operator_abort(text_of("C:\\UPLOAD\\SPARES"), text_of("C:\\UPLOAD\\WORK"), start_dir); }
};

// Used as a regular expression, so the question mark and the brackets are escaped.
const char question[] =
    "Possible Abort detected....\nDo you want to abort operation and return to system\\? \\[y/n\\]\n";
const char aborted[] =
    "You have elected to abort-please wait......\n"
    "Closing open files, erasing temp files.....\n"
    "DONE!! Sucessful abort, returning to system....\n";

// The death test matches standard error only, so standard output is sent there first; the pattern
// then demands that nothing at all was printed.
TEST_F(operator_abort, no_key_returns_without_output) {
  // Standard input here is at its end, so no key is pending.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        with_typed_input("");
        abort_check();
        _exit(42);
      },
      ::testing::ExitedWithCode(42), "^$");
}

// attempts is how often the question must appear. A space before y costs one extra question. In
// the last row a line end and a y take three, so the line end alone uses up two attempts.
TEST_F(operator_abort, answers_are_read_one_pending_character_at_a_time) {
  struct {
    const char* name;
    const char* typed;
    int attempts;
    bool aborts;
  } cases[] = {
      {"y at once", "y\n", 1, true},
      {"upper-case Y", "Y\n", 1, true},
      {"space, then y", " y\n", 2, true},
      {"n goes on", "n\n", 1, false},
      {"x, n", "xn\n", 2, false},
      // The line end left by a first answer is read by later attempts.
      {"line end first", "\ny\n", 3, true},
  };
  for (const auto& c : cases) {
    // Anchored at both ends, so one question too many or too few fails the match.
    std::string expected = "^";
    for (int i = 0; i < c.attempts; ++i) expected += question;
    expected += c.aborts ? std::string(aborted) + "$" : "$";
    EXPECT_EXIT(
        {
          dup2(2, 1);
          with_typed_input(c.typed);
          abort_check();
          _exit(42);
        },
        ::testing::ExitedWithCode(c.aborts ? 0 : 42), expected)
        << c.name;
    if (c.aborts) {
      EXPECT_FALSE(path_exists(drive_c() + "/UPLOAD/WORK")) << c.name;
      EXPECT_FALSE(path_exists(drive_c() + "/UPLOAD/SPARES")) << c.name;
      for (const char* name : temporary_files)
        EXPECT_FALSE(path_exists(drive_c() + "/BBS/" + name)) << c.name << " " << name;
      // The abort in the child deleted the directories and temporary files, so they are made again
      // for the next row.
      SetUp();
    } else {
      EXPECT_TRUE(path_exists(drive_c() + "/UPLOAD/WORK")) << c.name;
    }
  }
}

TEST_F(operator_abort, abort_cleans_the_work_directory_and_stops_at_a_missing_temporary_file) {
  write_file(drive_c() + "/UPLOAD/WORK/A.EXE", "a");
  // This file is the third of the four to be deleted, so the stop falls in the middle of the
  // sequence.
  remove_tree(drive_c() + "/BBS/ARJRSP.&&&");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        with_typed_input("y\n");
        abort_check();
      },
      ::testing::ExitedWithCode(2), "Deleting:C:\\\\UPLOAD\\\\WORK\\\\A.EXE\nRuntime error 002 at ");
  // The steps before the failure are not undone: the directories and the earlier temporary files
  // stay deleted.
  EXPECT_FALSE(path_exists(drive_c() + "/UPLOAD/WORK"));
  EXPECT_FALSE(path_exists(drive_c() + "/BBS/ARJCMT.$$$"));
  EXPECT_TRUE(path_exists(drive_c() + "/BBS/PAKRSP.&&&")) << "the files after the failing one stay";
}

}  // namespace
