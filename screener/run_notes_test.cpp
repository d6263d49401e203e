// The run's own lines about itself: the uploads it cannot see, and the
// virus database its SCAN used (the real stand-in and command interpreter,
// run from the screener's code in this process).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/drives.h"
#include "screener/batch_test_drive.h"
#include "screener/scan_database_note.h"
#include "screener/screener_state.h"
#include "screener/unseen_uploads.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// The line is compared as a whole, so its wording, the singular or plural form and the order of
// names are all fixed: x.y.arc is written third but expected last, because the names come sorted.
// "long name.txt" is no DOS 8.3 name either, yet the first case expects 0, since its extension is
// none of the archive types.
TEST(report_unseen_uploads, one_line_counts_and_names_the_archives_the_search_cannot_show) {
  struct {
    const char* label;
    std::vector<std::string> files;
    int count;
    std::string line;  // "" for no line at all
  } cases[] = {
      {"none", {"GOOD.ZIP", "README.TXT", "long name.txt"}, 0, ""},
      {"one",
       {"GOOD.ZIP", "My Game.zip"},
       1,
       "Warning!-1 upload not screened, its name is not a DOS 8.3 name: \"My Game.zip\"\n"},
      {"several, every type",
       {"a b.zip", "longer-name.LZH", "x.y.arc", "p q.pak", "r;s.arj", "t u.sdn"},
       6,
       "Warning!-6 uploads not screened, their names are not DOS 8.3 names: \"a b.zip\", \"longer-name.LZH\", "
       "\"p q.pak\", \"r;s.arj\", \"t u.sdn\", \"x.y.arc\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases must not add up: with My Game.zip still there from the second case, the third
    // would count 7 instead of 6.
    reset_test_drive();
    set_test_configuration();
    for (const std::string& f : c.files) write_file(drive_c() + "/UPLOAD/" + f, "upload");
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.count, report_unseen_uploads());
    EXPECT_EQ(c.line, testing::internal::GetCapturedStdout());
    // Reporting may only look at the uploads, so each file, well named or not, must still be there
    // with its text.
    for (const std::string& f : c.files) EXPECT_EQ("upload", read_file(drive_c() + "/UPLOAD/" + f)) << "touched";
  }
}

TEST(report_unseen_uploads, too_many_to_name_are_counted) {
  reset_test_drive();
  set_test_configuration();
  // Counting from 10 to 39 keeps every name at 32 characters. Thirty of them come to 960 even
  // without quotes and commas, so they cannot fit one console line and some must be left out.
  for (int i = 0; i < 30; ++i)
    write_file(drive_c() + "/UPLOAD/an upload named at length " + std::to_string(10 + i) + ".zip", "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(30, report_unseen_uploads());
  std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, line.find("Warning!-30 uploads not screened, their names are not DOS 8.3 names: \"an upload named"))
      << line;
  // The line has to close with the words that stand for the names left out, not break off inside a
  // name.
  EXPECT_NE(std::string::npos, line.find(" more\n")) << line;
  // The captured text includes the line feed, hence 256 for a line of 255.
  EXPECT_LE(line.size(), 256u) << "one console line of at most 255 characters";
}

TEST(report_unseen_uploads, a_missing_target_says_nothing) {
  reset_test_drive();
  set_test_configuration();
  // The directory does not exist, so the search has nothing to open. That must count as zero
  // uploads, with neither a message nor a stop.
  config.slots[slot::target_dir].assign("C:\\NOWHERE");
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, report_unseen_uploads());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// note_scan_database acts once per process, so each case runs in a child
// of its own (a death test that exits 0): it is called from the target
// directory as the batch would, twice, and must come back there.
void note_twice_from_the_target() {
  // A death test matches its pattern against standard error only, so standard output is joined to
  // it before the note writes its console line.
  dup2(2, 1);
  if (change_dir("C:\\UPLOAD") != 0) _exit(5);
  note_scan_database();
  note_scan_database();
  short_string<255> cwd;
  get_current_dir(current_drive(), cwd);
  // Exit code 5 means that the target could not be entered and 6 that the note left the process in
  // another directory. The callers accept 0 alone, so either one fails the case.
  _exit(std::string(cwd.c_str()) == "C:\\UPLOAD" ? 0 : 6);
}

// BBS is the start directory and would hold the log, UPLOAD is where the note is called from, and
// TOOLS holds the programs a case can name as scan_path. The child inherits the configuration and
// environment set here, while the once-per-process mark it sets ends with it, so one case can
// start several children.
struct scan_database_note : ::testing::Test {
  void SetUp() override {
    reset_test_drive();
    set_test_configuration();
    start_dir.assign("C:\\BBS");
    mkdir((drive_c() + "/BBS").c_str(), 0755);
    mkdir((drive_c() + "/UPLOAD").c_str(), 0755);
    mkdir((drive_c() + "/TOOLS").c_str(), 0755);
    // The built stand-in takes its role from its name.
    ASSERT_EQ(0, symlink(bin_path("tools/scan.exe").c_str(), (drive_c() + "/TOOLS/SCAN.EXE").c_str()));
    // /bin/true ends with success and writes nothing, which makes it a scanner that ignores the
    // question.
    ASSERT_EQ(0, symlink("/bin/true", (drive_c() + "/TOOLS/SILENT.EXE").c_str()));
    // A plain signature file has no version header, and this one is written just before the call,
    // which is why the cases can expect "unversioned" and "0 days old".
    write_file(drive_c() + "/DB/test.ndb", "Test.Sig:0:*:0102030405060708090a\n");
    setenv("VORKELT_CLAMAV_DB", (drive_c() + "/DB").c_str(), 1);
    setenv("COMSPEC", bin_path("vorkelt-command").c_str(), 1);
    config.slots[slot::log_path].assign("C:\\BBS\\VORKELT.LOG");
  }
  void TearDown() override {
    // The environment belongs to the whole process, so later tests would otherwise still see these
    // values.
    unsetenv("VORKELT_CLAMAV_DB");
    unsetenv("COMSPEC");
  }
  std::string log() { return read_file(drive_c() + "/BBS/VORKELT.LOG"); }
};

TEST_F(scan_database_note, the_line_goes_to_the_console_and_once_to_the_log) {
  // The earlier entry shows that the note is appended: it must still stand at position 0
  // afterwards.
  write_file(drive_c() + "/BBS/VORKELT.LOG", "an old entry\r\n");
  config.slots[slot::scan_path].assign("C:\\TOOLS\\SCAN.EXE");
  EXPECT_EXIT(note_twice_from_the_target(), ::testing::ExitedWithCode(0),
              "SCAN database: unversioned \\(.*/DB\\), newest file of .* UTC, 0 days old");
  std::string text = log();
  EXPECT_EQ(0u, text.find("an old entry\r\n")) << text;
  size_t at = text.find(" SCAN database: unversioned (" + drive_c() + "/DB), newest file of ");
  ASSERT_NE(std::string::npos, at) << text;
  // The match at "at" begins with a space and "SCAN database", 14 characters in all. Starting 20
  // further on is past it, so a hit here would be a second note.
  EXPECT_EQ(std::string::npos, text.find("SCAN database", at + 20)) << "logged once: " << text;
  // One line feed belongs to the old entry and one to the note, so the note is a single, ended
  // line.
  EXPECT_EQ(2u, static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))) << text;
  EXPECT_FALSE(path_exists(drive_c() + "/BBS/" + scan_database_answer_name));
  EXPECT_FALSE(path_exists(drive_c() + "/UPLOAD/" + scan_database_answer_name));
}

TEST_F(scan_database_note, a_scan_that_does_not_answer_is_named) {
  write_file(drive_c() + "/BBS/VORKELT.LOG", "");
  config.slots[slot::scan_path].assign("C:\\TOOLS\\SILENT.EXE");
  EXPECT_EXIT(note_twice_from_the_target(), ::testing::ExitedWithCode(0),
              "SCAN database: C:\\\\TOOLS\\\\SILENT.EXE tells no database version \\(it does not answer /DATABASE\\)");
  EXPECT_NE(std::string::npos, log().find(" SCAN database: C:\\TOOLS\\SILENT.EXE tells no database version")) << log();
  EXPECT_FALSE(path_exists(drive_c() + "/BBS/" + scan_database_answer_name));
}

TEST_F(scan_database_note, an_interpreter_that_cannot_start_is_told) {
  write_file(drive_c() + "/BBS/VORKELT.LOG", "");
  config.slots[slot::scan_path].assign("C:\\TOOLS\\SCAN.EXE");
  // This replaces the working interpreter from SetUp. The scanner itself is usable here, so the
  // message has to blame the interpreter and not SCAN.
  setenv("COMSPEC", "C:\\NOWHERE\\COMMAND.COM", 1);
  EXPECT_EXIT(note_twice_from_the_target(), ::testing::ExitedWithCode(0),
              "SCAN database: not asked: the command interpreter could not be started");
  EXPECT_NE(std::string::npos, log().find(" SCAN database: not asked: ")) << log();
}

TEST_F(scan_database_note, no_log_is_made_for_it_and_no_scan_path_asks_nothing) {
  config.slots[slot::scan_path].assign("C:\\TOOLS\\SCAN.EXE");
  EXPECT_EXIT(note_twice_from_the_target(), ::testing::ExitedWithCode(0), "SCAN database: unversioned");
  // The fixture writes no log, and the note must not create one; it then reaches the console
  // alone.
  EXPECT_FALSE(path_exists(drive_c() + "/BBS/VORKELT.LOG"));

  // The log has to exist now, or an unwanted note would be dropped for lack of a file and the last
  // check would prove nothing.
  write_file(drive_c() + "/BBS/VORKELT.LOG", "");
  config.slots[slot::scan_path].clear();
  // The pattern fits only if the child wrote nothing at all.
  EXPECT_EXIT({ note_twice_from_the_target(); }, ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ("", log());
}

}  // namespace
