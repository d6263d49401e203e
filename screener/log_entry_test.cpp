/*
 * Checks the log entry byte for byte against files on a scratch drive, and then again with links,
 * FIFOs and other foreign entries planted under the names of the log and the report. The plain
 * fixture resets the drive and the configuration; the planted one adds a file outside the drives
 * that must come through unchanged. The code under test reads its flags from globals, so the tests
 * set scan_invoked, not_moved and held_reason before the call where the outcome depends on them.
 * Loops that plant something call SetUp again for each case, so that one case cannot colour the
 * next.
 */
#include "screener/log_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "screener/batch_test_drive.h"
#include "screener/screener_state.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// Both rules must stay as long as the 71-character constants in log_entry.cpp; the entry
// comparisons depend on it.
const std::string rule_under(71, '_');
const std::string rule_star(71, '*');

// Passes the size along with the pointer, so the length comes from the string and not from a
// search for its terminating zero.
short_string<255> text_of(const std::string& s) {
  short_string<255> t;
  t.assign(s.c_str(), static_cast<int>(s.size()));
  return t;
}

// The weekday is expected to follow the day_of_week argument, with 0 as Sunday, and not to be
// worked out from the date: 29 February 1980 was a Friday, yet the 6 passed with it must print
// Sat. 2107 is the last year a DOS date can hold, 1980 + 127.
TEST(format_timestamp, pads_day_hour_and_minute_and_prints_the_year_whole) {
  struct {
    int year, month, day, day_of_week, hour, minute;
    const char* expected;
  } cases[] = {
      {1991, 3, 5, 2, 9, 7, "Tue  05-Mar 1991 09:07"},     {2024, 1, 3, 3, 0, 5, "Wed  03-Jan 2024 00:05"},
      {1999, 12, 31, 5, 23, 59, "Fri  31-Dec 1999 23:59"}, {2107, 6, 10, 0, 12, 0, "Sun  10-Jun 2107 12:00"},
      {1980, 2, 29, 6, 1, 1, "Sat  29-Feb 1980 01:01"},
  };
  for (const auto& c : cases) {
    short_string<255> line;
    format_timestamp(c.year, c.month, c.day, c.day_of_week, c.hour, c.minute, line);
    EXPECT_EQ(c.expected, std::string(line.c_str()));
  }
}

// Report names are given without a path and the tests place the files at the root of drive_c(),
// which is where such names resolve here.
class log_entry : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_test_drive();
    set_test_configuration();
  }
  std::string log() { return read_file(drive_c() + "/TEST.LOG"); }
  // Everything after the timestamp line, which depends on the clock.
  static std::string after_timestamp(const std::string& entry) {
    // Cuts at the first line end, two bytes included. Text without a line end comes back whole, so
    // a malformed entry shows up in the failed comparison.
    size_t end = entry.find("\r\n");
    return end == std::string::npos ? entry : entry.substr(end + 2);
  }
};

// The third case passes 7, 3 and 2 to show that any nonzero flag acts as 1 does. The report mixes
// empty lines with one of two spaces: the empty ones must vanish and the spaces must be copied.
TEST_F(log_entry, closing_lines_follow_the_flags) {
  struct {
    bool scan;
    int virus, recommented, moved_flag;
    const char* lines;
  } cases[] = {
      {true, 0, 1, 0,
       "SCAN--WAS--invoked:\r\n"
       "SCAN check shows no viri in archive/No viri vectors/executables in archive.\r\n"
       "FOO.ZIP recommented from/with C:\\CMT.TXT\r\n"
       "File FOO.ZIP moved to DIR C:\\PUB\r\n"},
      {false, 1, 0, 1,
       "SCAN--WAS NOT--invoked:\r\n"
       "WARNING!!-Scan exit code indicates possible viral presence or activity!\r\n"
       "FOO.ZIP NOT recommented-incompatible archive or recommenting suppressed\r\n"
       "Warning!-file FOO.ZIP NOT MOVED -testing suppressed / archive error!\r\n"},
      {true, 7, 3, 2,
       "SCAN--WAS--invoked:\r\n"
       "WARNING!!-Scan exit code indicates possible viral presence or activity!\r\n"
       "FOO.ZIP recommented from/with C:\\CMT.TXT\r\n"
       "Warning!-file FOO.ZIP NOT MOVED -testing suppressed / archive error!\r\n"},
  };
  for (const auto& c : cases) {
    // Entries are appended, so without this removal the log would still hold the earlier case and
    // the whole-file comparison would fail.
    remove_tree(drive_c() + "/TEST.LOG");
    write_file(drive_c() + "/FOO.@@@", "Archive:  FOO.ZIP\r\n\r\n  \r\n    testing: A.EXE   OK\r\n\r\n");
    scan_invoked = c.scan;
    not_moved = c.moved_flag;
    append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), c.virus, c.recommented);
    std::string expected =
        "Archiver Testing Results for FOO.ZIP\r\n"
        "Archive:  FOO.ZIP\r\n"
        "  \r\n"
        "    testing: A.EXE   OK\r\n" +
        rule_under + "\r\n" + c.lines + rule_star + "\r\n" + rule_star + "\r\n";
    EXPECT_EQ(expected, after_timestamp(log())) << c.lines;
    EXPECT_TRUE(path_exists(drive_c() + "/FOO.@@@")) << "the report stays for the batch to delete";
  }
}

// The copied field is what should stand between the header and the underscore rule. A line ends
// only at CR LF, so "a\nb" counts as one line, and text after a Ctrl-Z is not read.
TEST_F(log_entry, empty_report_and_long_lines) {
  struct {
    const char* name;
    std::string report;
    std::string copied;
  } cases[] = {
      {"empty", "", ""},
      {"empty lines only", "\r\n\r\n\r\n", ""},
      {"ctrl-z ends the report", "one\r\n\x1atwo\r\n", "one\r\n"},
      {"lone LF is ordinary", "a\nb\r\n", "a\nb\r\n"},
      {"long line cut at 255", std::string(300, 'L') + "\r\nnext\r\n", std::string(255, 'L') + "\r\nnext\r\n"},
      {"last line without line end", "tail", "tail\r\n"},
  };
  for (const auto& c : cases) {
    remove_tree(drive_c() + "/TEST.LOG");
    write_file(drive_c() + "/FOO.@@@", c.report);
    append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1);
    std::string body = after_timestamp(log());
    std::string header = "Archiver Testing Results for FOO.ZIP\r\n";
    ASSERT_EQ(0u, body.find(header)) << c.name;
    // Compares 71 characters beyond the copied text, so the rule must follow it at once with no
    // stray line between.
    EXPECT_EQ(c.copied + rule_under, body.substr(header.size(), c.copied.size() + 71)) << c.name;
    int lines = 0;
    for (size_t p = 0; (p = body.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    int copied_lines = 0;
    for (size_t p = 0; (p = c.copied.find("\r\n", p)) != std::string::npos; p += 2) ++copied_lines;
    // One header, the copied lines, and seven closing lines: the underscore rule, the two SCAN
    // lines, the recomment line, the moved line and two asterisk rules. A report of empty lines
    // only therefore gives 1 + 0 + 7 = 8.
    EXPECT_EQ(1 + copied_lines + 7, lines) << c.name;
  }
}

TEST_F(log_entry, appends_after_the_old_text_cutting_a_ctrl_z_tail) {
  write_file(drive_c() + "/FOO.@@@", "ok\r\n");
  // "old entry" and its line end take 11 bytes, so the new timestamp must start at offset 11. It
  // is 22 characters long, as in "Tue  05-Mar 1991 09:07", which puts the next line end at 33.
  write_file(drive_c() + "/TEST.LOG", "old entry\r\n\x1a\x1a garbage");
  append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1);
  std::string now = log();
  ASSERT_EQ(0u, now.find("old entry\r\n")) << now;
  EXPECT_EQ(std::string::npos, now.find('\x1a'));
  EXPECT_EQ(std::string::npos, now.find("garbage"));
  // The timestamp line starts right where the Ctrl-Z stood.
  EXPECT_EQ(22u, now.find("\r\n", 11) - 11) << now.substr(11, 40);

  append_log_entry(text_of("FOO.@@@"), text_of("BAR.ZIP"), 0, 1);
  std::string twice = log();
  // The first log must be an unchanged prefix of the second, which shows that the later entry
  // neither rewrote nor cut it.
  EXPECT_EQ(0u, twice.find(now)) << "a second entry follows the first directly";
  EXPECT_NE(std::string::npos, twice.find("Archiver Testing Results for BAR.ZIP\r\n", now.size()));
}

TEST_F(log_entry, missing_log_is_created_and_empty_log_path_is_standard_output) {
  write_file(drive_c() + "/FOO.@@@", "ok\r\n");
  append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1);
  EXPECT_NE(std::string::npos, log().find("Archiver Testing Results for FOO.ZIP\r\nok\r\n"));

  // The first entry already went to the file, so the file stays as evidence: BAR.ZIP must appear
  // on standard output and must not appear in the log.
  config.slots[slot::log_path].clear();
  testing::internal::CaptureStdout();
  append_log_entry(text_of("FOO.@@@"), text_of("BAR.ZIP"), 0, 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Archiver Testing Results for BAR.ZIP\r\nok\r\n")) << out;
  EXPECT_EQ(std::string::npos, log().find("BAR.ZIP"));
}

// A missing report is an orderly stop, so the expected exit code is 0 and the message carries no
// runtime error number. No log existed beforehand, so finding one afterwards would mean it was
// opened too early.
TEST_F(log_entry, missing_report_stops_before_the_log_is_touched) {
  EXPECT_STOP(append_log_entry(text_of("GONE.@@@"), text_of("GONE.ZIP"), 0, 1), 0,
              "^Fatal file handling error-halting!\n$");
  EXPECT_FALSE(path_exists(drive_c() + "/TEST.LOG"));
}

TEST_F(log_entry, log_that_cannot_be_created_is_an_io_failure_stop) {
  write_file(drive_c() + "/FOO.@@@", "ok\r\n");
  // The folder does not exist, so the append fails and the create after it fails too, with DOS
  // error 3, path not found. The number appears both as the exit code and as 003 in the message.
  config.slots[slot::log_path].assign("C:\\NODIR\\TEST.LOG");
  EXPECT_STOP(append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1), 3,
              "^Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
}

TEST_F(log_entry, placeholder_report_replaces_the_report) {
  // The old report has two lines and the placeholder one, so a leftover second line would show
  // that the file was not emptied first.
  write_file(drive_c() + "/FOO.@@@", "stale text\r\nmore\r\n");
  write_placeholder_report(text_of("FOO.@@@"));
  EXPECT_EQ(" No Test Results! Non-viral testing suppressed...\r\n", read_file(drive_c() + "/FOO.@@@"));
}

// What an uploader may leave under a name the screener is about to use.
enum planted_kind { a_link, a_dangling_link, a_fifo, a_directory, a_hard_link, anothers_file };
// Indexed by planted_kind, so the order must match the enum.
const char* const planted_names[] = {"a link",      "a dangling link", "a fifo",
                                     "a directory", "a hard link",     "another's file"};

// The dangling link points at outside + ".NEW", which does not exist, so a write through it would
// create that file. An ASSERT failure here leaves only this helper; the calling test carries on.
void plant(const std::string& path, planted_kind kind, const std::string& outside) {
  switch (kind) {
    case a_link:
      ASSERT_EQ(0, symlink(outside.c_str(), path.c_str()));
      break;
    case a_dangling_link:
      ASSERT_EQ(0, symlink((outside + ".NEW").c_str(), path.c_str()));
      break;
    case a_fifo:
      ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
      break;
    case a_directory:
      ASSERT_EQ(0, mkdir(path.c_str(), 0755));
      break;
    case a_hard_link:
      ASSERT_EQ(0, link(outside.c_str(), path.c_str()));
      break;
    case anothers_file:
      write_file(path, "SECRET planted\r\n");
      // Giving a file to another owner needs root, so the tests add this kind only when geteuid()
      // is 0.
      ASSERT_EQ(0, chown(path.c_str(), 4321, 4321));
      break;
  }
}

class planted_log_entry : public log_entry {
 protected:
  // Beside the drives, on their file system (a hard link needs that).
  std::string outside = drive_c().substr(0, drive_c().size() - 2) + "/VICTIM.TXT";
  // Writes the outside file anew each time, so damage done in one case is not reported again in
  // the next.
  void SetUp() override {
    log_entry::SetUp();
    write_file(outside, "SECRET outside the area\r\n");
  }
  void TearDown() override {
    remove_tree(outside);
    // Present only if something wrote through the dangling link; removed so that a failure does
    // not spill into later tests.
    remove_tree(outside + ".NEW");
  }
  // The content check catches writes through a link or a hard link, and the second check catches a
  // file created through the dangling link.
  void expect_outside_untouched(const char* what) {
    EXPECT_EQ("SECRET outside the area\r\n", read_file(outside)) << what;
    EXPECT_FALSE(path_exists(outside + ".NEW")) << what;
  }
};

// One case plants test.log in lower case while the configuration says TEST.LOG, so the taken name
// must be found whatever its case.
TEST_F(planted_log_entry, a_log_name_holding_a_link_or_a_fifo_stops_the_run_naming_it) {
  struct {
    const char* log_path;
    const char* host_name;
    planted_kind kind;
  } cases[] = {
      {"C:\\TEST.LOG", "TEST.LOG", a_link},
      {"TEST.LOG", "test.log", a_dangling_link},
      {"TEST.LOG", "TEST.LOG", a_fifo},
      {"C:\\TEST.LOG", "TEST.LOG", a_hard_link},
  };
  for (const auto& c : cases) {
    reset_test_drive();
    SetUp();
    write_file(drive_c() + "/FOO.@@@", "ok\r\n");
    plant(drive_c() + "/" + c.host_name, c.kind, outside);
    config.slots[slot::log_path].assign(c.log_path);
    // The warning repeats the path as configured, so the drive prefix is expected only where the
    // case has one. The four backslashes become two in the string, which the pattern reads as one
    // literal backslash.
    std::string line = std::string("^Warning!!-The log file ") + (c.log_path[0] == 'C' ? "C:\\\\" : "") +
                       "TEST.LOG is a link, a FIFO or a device, not a plain file-halting!\n$";
    EXPECT_STOP(append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1), 0, line) << planted_names[c.kind];
    expect_outside_untouched(planted_names[c.kind]);
  }
}

TEST_F(planted_log_entry, a_report_that_is_not_the_screeners_own_gives_no_lines) {
  std::vector<planted_kind> kinds = {a_link, a_fifo, a_hard_link};
  // Without root the chown in plant would fail, so this kind is left out.
  if (geteuid() == 0) kinds.push_back(anothers_file);
  for (planted_kind kind : kinds) {
    reset_test_drive();
    SetUp();
    plant(drive_c() + "/FOO.@@@", kind, outside);
    // append_log_entry records its reason only when this is empty, and the pass before has left
    // one behind.
    held_reason.clear();
    // The Held line is written only for an archive that was not moved.
    not_moved = 1;
    testing::internal::CaptureStdout();
    append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1);
    std::string console = testing::internal::GetCapturedStdout();
    const std::string reason =
        "FOO.ZIP: C:\\UPLOAD\\FOO.@@@, its test report, was replaced by something not the screener's own: "
        "its lines are left out";
    EXPECT_EQ(reason + "\n", console) << planted_names[kind];
    std::string body = after_timestamp(log());
    // The underscore rule directly after the header proves that no report line was copied.
    EXPECT_EQ(0u, body.find("Archiver Testing Results for FOO.ZIP\r\n" + rule_under + "\r\n"))
        << planted_names[kind] << "\n"
        << body;
    // The outside file and the file of another owner both contain SECRET, so its absence shows
    // that neither was read into the log.
    EXPECT_EQ(std::string::npos, body.find("SECRET")) << planted_names[kind];
    EXPECT_NE(std::string::npos,
              body.find("NOT MOVED -testing suppressed / archive error!\r\nHeld: " + reason + "\r\n"))
        << planted_names[kind] << "\n"
        << body;
    expect_outside_untouched(planted_names[kind]);
  }
}

TEST_F(planted_log_entry, a_report_name_taken_before_the_test_holds_the_archive_and_is_never_opened) {
  std::vector<planted_kind> kinds = {a_link, a_dangling_link, a_fifo, a_directory, a_hard_link};
  if (geteuid() == 0) kinds.push_back(anothers_file);
  for (planted_kind kind : kinds) {
    reset_test_drive();
    SetUp();
    plant(drive_c() + "/FOO.@@@", kind, outside);
    held_reason.clear();
    not_moved = 1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(report_name_taken(text_of("FOO.@@@"), text_of("FOO.ZIP"))) << planted_names[kind];
    // Follows report_name_taken as in a real run: the flag set there keeps the report from being
    // opened, and the reason recorded there is the one logged.
    append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1);
    std::string console = testing::internal::GetCapturedStdout();
    const std::string reason =
        "FOO.ZIP not tested: C:\\UPLOAD\\FOO.@@@, the name of its test report, is held by something not the "
        "screener's own";
    // Compares the whole console output, so a second line from append_log_entry would fail here.
    EXPECT_EQ(reason + "\n", console) << planted_names[kind];
    std::string body = after_timestamp(log());
    EXPECT_EQ(std::string::npos, body.find("SECRET")) << planted_names[kind];
    EXPECT_NE(std::string::npos, body.find("\r\nHeld: " + reason + "\r\n")) << planted_names[kind] << "\n" << body;
    expect_outside_untouched(planted_names[kind]);
  }

  // A free name and a stale report of the screener's own are the test's to write.
  reset_test_drive();
  SetUp();
  held_reason.clear();
  // A free name has nothing to protect, so the answer is false and held_reason stays empty.
  EXPECT_FALSE(report_name_taken(text_of("FOO.@@@"), text_of("FOO.ZIP")));
  write_file(drive_c() + "/FOO.@@@", "stale\r\n");
  EXPECT_FALSE(report_name_taken(text_of("FOO.@@@"), text_of("FOO.ZIP")));
  EXPECT_TRUE(held_reason.empty());
  // The flag from the loop above must no longer be in force: the stale line in the log shows that
  // the report was opened and read.
  append_log_entry(text_of("FOO.@@@"), text_of("FOO.ZIP"), 0, 1);
  EXPECT_NE(std::string::npos, log().find("Results for FOO.ZIP\r\nstale\r\n"));
}

TEST_F(planted_log_entry, the_placeholder_report_never_writes_through_a_planted_name) {
  for (planted_kind kind : {a_link, a_dangling_link, a_fifo, a_hard_link}) {
    reset_test_drive();
    SetUp();
    plant(drive_c() + "/FOO.@@@", kind, outside);
    // Error 80 is the DOS code for a file that already exists. The create has to refuse the name,
    // not empty or follow what is there, and the number is also the exit code.
    EXPECT_STOP(write_placeholder_report(text_of("FOO.@@@")), 80, "^Runtime error 080 at ") << planted_names[kind];
    expect_outside_untouched(planted_names[kind]);
  }
}

}  // namespace
