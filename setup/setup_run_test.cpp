/*
 * Checks the setup run at two levels. The first tests call write_config_file and query_start_dir
 * in this process, on the scratch drive that all in-process tests share; each goes back to C:\BBS,
 * where the next one expects to start. The setup_dialogue tests start the built program on a
 * pseudo-terminal instead, wait for each question, send an answer and compare the file that is
 * left behind.
 */
#include "setup/setup_run.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/drives.h"
#include "setup/setup_state.h"
#include "setup/setup_test_drive.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// Line k of the file holds slot k - 1.
const char* const sample_values[16] = {"C:\\UPLOAD",
                                       "WORK",
                                       "   ",
                                       "C:\\TOOLS\\SCAN.EXE",
                                       "C:\\TOOLS\\PKUNZIP.EXE",
                                       " *.com *.exe *.ovr",
                                       " /NOMEM",
                                       "",
                                       "",
                                       " e",
                                       "",
                                       "",
                                       "C:\\ABCDEFGHIJKLMNOPQRSTUVWX\\PK.EX",
                                       "A;B",
                                       "C:\\COMMENT.TXT",
                                       ""};

// The old file is over 2000 bytes, far longer than the sixteen new lines, so a writer that did not
// cut it off would leave old bytes at the end and fail the comparison.
TEST(write_config_file, writes_sixteen_lines_and_replaces_the_old_file) {
  write_file(test_drive_c() + "/OUT/VORKELT.CFG", std::string(2000, 'x') + "\r\nold;\r\n");
  ASSERT_EQ(0, change_dir("C:\\OUT"));
  clear_config_slots();
  // An empty slot, such as slot 7, must come out as a bare line end without ";", while the three
  // blanks of slot 2 count as a value and give "   ;".
  for (int i = 0; i < 16; ++i) config.slots[i].assign(sample_values[i]);
  // Slot 17 lies beyond the sixteen that are written, so this text must not turn up in the file.
  config.slots[17].assign("never written");
  write_config_file();
  ASSERT_EQ(0, change_dir("C:\\BBS"));

  // A 33-character value gives a 34-character line; a ";" inside a value is
  // written as it stands.
  EXPECT_EQ(
      "C:\\UPLOAD;\r\nWORK;\r\n   ;\r\nC:\\TOOLS\\SCAN.EXE;\r\nC:\\TOOLS\\PKUNZIP.EXE;\r\n"
      " *.com *.exe *.ovr;\r\n /NOMEM;\r\n\r\n\r\n e;\r\n\r\n\r\n"
      "C:\\ABCDEFGHIJKLMNOPQRSTUVWX\\PK.EX;\r\nA;B;\r\nC:\\COMMENT.TXT;\r\n\r\n",
      read_file(test_drive_c() + "/OUT/VORKELT.CFG"));
}

// EXPECT_EXIT runs the call in a child process, so the stop ends only that child. The test can
// then go on to check that the refused attempt did not empty the old file.
TEST(write_config_file, read_only_file_is_an_io_failure_stop) {
  ASSERT_EQ(0, change_dir("C:\\RO"));
  clear_config_slots();
  EXPECT_EXIT(write_config_file(), ::testing::ExitedWithCode(5), "");
  ASSERT_EQ(0, change_dir("C:\\BBS"));
  EXPECT_EQ("old\r\n", read_file(test_drive_c() + "/RO/VORKELT.CFG"));
}

// The two directories cover both forms of the result: a folder has no "\" at its end, a root keeps
// it.
TEST(query_start_dir, takes_the_current_directory) {
  query_start_dir();
  EXPECT_STREQ("C:\\BBS", start_dir.c_str());
  ASSERT_EQ(0, change_dir("C:\\"));
  query_start_dir();
  EXPECT_STREQ("C:\\", start_dir.c_str());
  ASSERT_EQ(0, change_dir("C:\\BBS"));
}

// Whole runs of the built program on a pseudo-terminal.
class setup_dialogue : public ::testing::Test {
 protected:
  // Every test gets a tree of its own, so a configuration file written by one run cannot be taken
  // for the result of another.
  void SetUp() override {
    root = make_scratch_dir("setup-run");
    c = root + "/c";
    write_file(c + "/BBS/README", "the start directory");
    write_file(c + "/UPLOAD/README", "uploads");
    write_file(c + "/DEST/README", "published");
    // Stored cut to 33 characters, the first would name the second.
    write_file(c + "/DESTINATION_FOR_PASSED_ARCHIVES/README", "too long");
    // "C:\" and the 31 characters of the longer name make 34, one more than a slot holds; without
    // the last "S" the path names this folder.
    write_file(c + "/DESTINATION_FOR_PASSED_ARCHIVE/README", "the wrong place");
    // PROGS holds only three of the six programs, so a PATH of PROGS alone still leaves ARJ, PAK
    // and LHA to be asked for. The names are upper case although the search uses lower-case ones,
    // so finding them also shows that case does not matter.
    for (const char* program : {"PKZIP.EXE", "SCAN.EXE", "PKUNZIP.EXE"}) write_file(c + "/PROGS/" + program, "program");
    // TOOLS holds all six, in lower case, so with it on PATH no program has to be asked for.
    for (const char* program : {"pkzip.exe", "pak.exe", "lha.exe", "scan.exe", "arj.exe", "pkunzip.exe"})
      write_file(c + "/TOOLS/" + program, "program");
    write_file(c + "/COMMENT.TXT", "Screened here.\r\n");
  }
  void TearDown() override { remove_tree(root); }

  void start(const std::string& host_path_variable) {
    child_options options;
    options.argv = {bin_path("vorkelt-setup")};
    // The drive map puts C: onto this test's tree, so the DOS paths in the answers lead into it.
    options.env = {"VORKELT_DRIVES=C=" + c,
                   host_path_variable.empty() ? std::string("PATH") : "PATH=" + host_path_variable};
    // This is C:\BBS to the program, and so the place where the tests look for VORKELT.CFG.
    options.cwd = c + "/BBS";
    ASSERT_TRUE(pty_start(session, options));
  }

  // Waits for a text on the screen after the last one waited for.
  ::testing::AssertionResult shows(const std::string& text) {
    // A match uses up the output before it. A question that must be asked again therefore needs a
    // second call, which only a newly printed copy can satisfy.
    if (pty_wait_for(session, text, 20000)) return ::testing::AssertionSuccess();
    // The message shows only the output not yet matched, which is what the program printed in
    // place of the expected text.
    return ::testing::AssertionFailure() << "never showed: " << text << "\n--- screen since the last match:\n"
                                         << session.output.substr(session.consumed);
  }

  // A terminal sends "\r" for the Enter key.
  void answer(const std::string& line) { pty_send(session, line + "\r"); }

  std::string root;
  std::string c;
  pty_session session;
};

const char target_question[] = "Input the default DIR where the archives you want to be checked will be:";
// This is only the end of a longer prompt, so the answer goes out after the text before it has
// been printed.
const char work_question[] = "names as other subdirs of your Target directory!:";
const char spares_question[] = "designators, and do NOT use an existing subdirectory name!:";
const char destination_question[] = "Input the default DIR where you want the finished archives sent:";
const char comment_question[] = "C:\\DUMMY.CMT here:";
const char log_question[] = "Input a pathname for your default logfile:";
// These are the opening words of too_long_explanation, enough to recognize it wherever it is
// printed.
const char too_long[] = "Longer than 33 characters!";

// Neither PATH nor the start directory offers a program here, so every prompt appears. Several get
// a bad answer first, to show that the question comes back until a usable one is given.
TEST_F(setup_dialogue, nothing_on_the_path_asks_for_everything) {
  start("");

  ASSERT_TRUE(shows(target_question));
  answer("C:\\NOWHERE");
  ASSERT_TRUE(shows("Illegal Target DIR/DIR does not exist, NOT ACCEPTED, RETRY!"));
  ASSERT_TRUE(shows(target_question));
  answer("");  // accepted, but the slot stays empty
  ASSERT_TRUE(shows("Target DIR accepted, inserting..."));
  ASSERT_TRUE(shows(target_question));
  answer("C:\\UPLOAD");
  ASSERT_TRUE(shows("Target DIR accepted, inserting..."));

  ASSERT_TRUE(shows("Enter a DIR name to be used for a \"work\" directory, omitting drive and path"));
  ASSERT_TRUE(shows(work_question));
  // An empty name just brings the question back; no message is waited for in between.
  answer("");
  ASSERT_TRUE(shows(work_question));
  answer("WORK");
  ASSERT_TRUE(shows("Inserting \"work\" directory name..."));
  ASSERT_TRUE(shows(spares_question));
  // 34 characters are one more than a slot holds.
  answer(std::string(34, 'S'));
  ASSERT_TRUE(shows(too_long));
  ASSERT_TRUE(shows(spares_question));
  answer("  ");  // blanks are not empty
  ASSERT_TRUE(shows("Inserting \"spares directory name..."));

  ASSERT_TRUE(shows(destination_question));
  // This directory exists on the drive, so its length alone is the ground for refusal. Two
  // messages follow, the explanation and then the usual rejection.
  answer("C:\\DESTINATION_FOR_PASSED_ARCHIVES");
  ASSERT_TRUE(shows(too_long));
  ASSERT_TRUE(shows("Illegal Destination DIR/DIR does not exist, NOT ACCEPTED, RETRY!"));
  ASSERT_TRUE(shows(destination_question));
  // Seen from C:\BBS this is C:\DEST. The check follows the relative path, but the file must hold
  // it as typed.
  answer("..\\DEST");
  ASSERT_TRUE(shows("Destination DIR accepted, inserting..."));

  ASSERT_TRUE(shows("the full pathname to your PKZIP module:"));
  answer("C:\\PROGS\\PKZIP.EXE");
  ASSERT_TRUE(shows("Pathname to PKZIP accepted, inserting..."));
  ASSERT_TRUE(shows("the full pathname to your SCAN module:"));
  // As with the empty target directory, the answer is accepted but the slot stays empty, so the
  // question returns. For ARJ, PAK and LHA below, a blank line settles the matter.
  answer("");
  ASSERT_TRUE(shows("Pathname to SCAN accepted, inserting..."));
  ASSERT_TRUE(shows("the full pathname to your SCAN module:"));
  answer("C:\\PROGS\\SCAN.EXE");
  ASSERT_TRUE(shows("the full pathname to your PKUNZIP module:"));
  // A typed path keeps its lower case in the file, unlike a discovered one, which is stored in
  // upper case.
  answer("c:\\progs\\pkunzip.exe");
  ASSERT_TRUE(shows("Pathname to PKUNZIP accepted, inserting..."));

  // The expected text runs across a line end, so it also fixes where the warning is wrapped.
  ASSERT_TRUE(
      shows("ver2.0 or higher for this program to work correctly.  Versions < 2.0\r\n"
            "may be DESTRUCTIVE, due to comment-handling changes!  Input a"));
  answer("");
  ASSERT_TRUE(shows("Pathname to ARJ accepted, inserting..."));
  ASSERT_TRUE(shows("or blank line if you do not have the right version, or do not have PAK:"));
  answer("");
  ASSERT_TRUE(shows("Pathname to PAK accepted, inserting..."));
  ASSERT_TRUE(shows("or blank line if you do not have the right version, or do not have LHA:"));
  answer("");
  ASSERT_TRUE(shows("Pathname to LHA accepted, inserting..."));

  ASSERT_TRUE(shows(comment_question));
  // The comment file is not optional: a blank line is refused here, not taken as "none".
  answer("");
  ASSERT_TRUE(shows("Illegal Pathname to comment! NOT ACCEPTED, RETRY!"));
  ASSERT_TRUE(shows(comment_question));
  answer("C:\\COMMENT.TXT");
  ASSERT_TRUE(shows("Pathname to comment file accepted, inserting..."));
  ASSERT_TRUE(shows("Inserting working defaults..."));

  ASSERT_TRUE(shows(log_question));
  // C:\UPLOAD is a directory, so it cannot serve as the log file.
  answer("C:\\UPLOAD");
  ASSERT_TRUE(shows("Illegal filename! NOT accepted! Retry!"));
  ASSERT_TRUE(shows(log_question));
  // A blank log name is accepted and leaves slot 11 empty, which is the bare line after that of
  // ARJ in the expected file.
  answer("");
  ASSERT_TRUE(shows("Logfile pathname accepted, inserting..."));

  ASSERT_TRUE(
      shows("Completed!!!! Writing VOKELT.CFG\r\n"
            "To change these default, delete VORKELT.CFG and rerun this\r\n"
            "configuration program...."));
  // The closing lines appear before the file is written, so it may be read only after the process
  // has ended.
  EXPECT_EQ(0, pty_wait_exit(session, 20000));

  EXPECT_EQ(
      "C:\\UPLOAD;\r\nWORK;\r\n  ;\r\nC:\\PROGS\\SCAN.EXE;\r\nc:\\progs\\pkunzip.exe;\r\n"
      " *.com *.exe *.ovr;\r\n /NOMEM;\r\n\r\n\r\n e;\r\n\r\n\r\n"
      "C:\\PROGS\\PKZIP.EXE;\r\n..\\DEST;\r\nC:\\COMMENT.TXT;\r\n\r\n",
      read_file(c + "/BBS/VORKELT.CFG"));
  // With nothing discovered, no announcement may appear anywhere in the whole output.
  EXPECT_EQ(std::string::npos, session.output.find("found at"));
}

// A found path too long for its slot is explained, and the first prompt asks
// below the explanation: clearing the screen would take it away unread.
TEST_F(setup_dialogue, a_found_path_too_long_stays_readable_on_the_first_prompt) {
  // "C:\", the 30 characters of this name and "\PAK.EXE" make 41, which is over the 33 of a slot.
  const std::string long_folder = "AVERYLONGFOLDERNAMEFORTHETOOLS";
  write_file(c + "/" + long_folder + "/pak.exe", "program");
  // This is the terminal sequence that erases the whole screen.
  const char clear_screen[] = "\x1b[2J";
  // Discovery pauses only when it found PKUNZIP, so both ways into the first prompt are run. The
  // long folder stands first in the second path, so its pak.exe is met before the one in TOOLS.
  struct path_case {
    const char* name;
    std::string host_path;
  } cases[] = {
      {"no PKUNZIP, no pause", c + "/" + long_folder},
      {"PKUNZIP found, a pause", c + "/" + long_folder + ":" + c + "/TOOLS"},
  };
  for (const path_case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new session drops the output and the match position of the case before.
    session = pty_session();
    start(k.host_path);
    ASSERT_TRUE(shows("PAK found at C:\\" + long_folder + "\\PAK.EXE, NOT inserting...\r\n" + too_long +
                      "  A drive letter mapped onto a shorter host path (VORKELT_DRIVES) shortens it."));
    const size_t after_explanation = session.consumed;
    ASSERT_TRUE(shows(target_question));
    // This is the output from the end of the explanation up to the first question; an erase
    // sequence in it would have removed the explanation.
    const std::string between = session.output.substr(after_explanation, session.consumed - after_explanation);
    EXPECT_EQ(std::string::npos, between.find(clear_screen)) << between;
    // The search runs from the explanation to the end of the output, so a second announcement
    // would be caught as well.
    EXPECT_EQ(std::string::npos, session.output.find("PAK found", after_explanation)) << session.output;

    // Only that once: the next prompt has a screen of its own.
    answer("C:\\UPLOAD");
    ASSERT_TRUE(shows("Target DIR accepted, inserting..."));
    const size_t after_target = session.consumed;
    ASSERT_TRUE(shows(work_question));
    // An erase sequence after the first prompt shows that keep_screen_once was used up by it and
    // does not hold for the prompts that follow.
    EXPECT_NE(std::string::npos, session.output.substr(after_target).find(clear_screen));
    // Ctrl-D ends the input at the prompt. The run stops there with exit code 103, before it gets
    // to writing a configuration file.
    pty_send(session, "\x04");
    EXPECT_EQ(103, pty_wait_exit(session, 20000));
  }
}

// NUL and CON are the DOS devices for the comment file and the log, never
// files made in the start directory; for a program they are no answer.
TEST_F(setup_dialogue, nul_and_con_are_devices_for_the_comment_and_the_log) {
  start(c + "/PROGS");
  ASSERT_TRUE(shows(target_question));
  answer("C:\\UPLOAD");
  ASSERT_TRUE(shows(work_question));
  answer("WORK");
  ASSERT_TRUE(shows(spares_question));
  answer("SPARES");
  ASSERT_TRUE(shows(destination_question));
  answer("C:\\DEST");
  // PROGS supplies PKZIP, SCAN and PKUNZIP, so only these three are asked for. Each refuses the
  // device name and then takes a blank line.
  for (const char* module : {"ARJ", "PAK", "LHA"}) {
    ASSERT_TRUE(shows(std::string("Input the pathname to your ") + module + " module."));
    answer("NUL");
    ASSERT_TRUE(shows(std::string("Illegal Pathname to ") + module + "! NOT ACCEPTED, RETRY!"));
    ASSERT_TRUE(shows(std::string("Input the pathname to your ") + module + " module."));
    answer("");
  }
  ASSERT_TRUE(shows(comment_question));
  // An extension does not turn a device name into a file name: no nul.txt exists in the start
  // directory, yet the answer is accepted.
  answer("nul.txt");
  ASSERT_TRUE(shows("Pathname to comment file accepted, inserting..."));
  ASSERT_TRUE(shows(log_question));
  // A directory in front does not change the device either.
  answer("C:\\BBS\\CON");
  ASSERT_TRUE(shows("Logfile pathname accepted, inserting..."));
  ASSERT_TRUE(shows("configuration program...."));
  EXPECT_EQ(0, pty_wait_exit(session, 20000));

  const std::string config = read_file(c + "/BBS/VORKELT.CFG");
  // The line ends on both sides make sure that the value fills its line, exactly as it was typed.
  EXPECT_NE(std::string::npos, config.find("\r\nC:\\BBS\\CON;\r\n")) << config;
  EXPECT_NE(std::string::npos, config.find("\r\nnul.txt;\r\n")) << config;
  // Host file names can differ by case alone, so several spellings are looked for.
  for (const char* made : {"/BBS/NUL", "/BBS/nul.txt", "/BBS/NUL.TXT", "/BBS/CON", "/BBS/con", "/BBS/ARJ", "/NUL"})
    EXPECT_FALSE(path_exists(c + made)) << made;
}

TEST_F(setup_dialogue, everything_found_asks_no_program_and_replaces_the_old_file) {
  std::string old_file;
  // Twenty old lines are more than the sixteen written, so any left over would show in the
  // comparison.
  for (int line = 0; line < 20; ++line) old_file += "C:\\OLD" + std::to_string(line) + ";\r\n";
  write_file(c + "/BBS/VORKELT.CFG", old_file);
  // The log already has contents, and naming it at the prompt must not change them; the last check
  // compares them.
  write_file(c + "/LOGS/VORKELT.LOG", "earlier entries\r\n");
  start(c + "/TOOLS");

  // Matching the six lines as one text fixes their order, and shows that nothing is printed
  // between them.
  ASSERT_TRUE(
      shows("PKZIP found at C:\\TOOLS\\PKZIP.EXE inserting...\r\n"
            "PAK found at C:\\TOOLS\\PAK.EXE inserting...\r\n"
            "LHA found at C:\\TOOLS\\LHA.EXE inserting...\r\n"
            "SCAN found at C:\\TOOLS\\SCAN.EXE inserting...\r\n"
            "ARJ found at C:\\TOOLS\\ARJ.EXE inserting...\r\n"
            "PKUNZIP found at C:\\TOOLS\\PKUNZIP.EXE inserting..."));
  ASSERT_TRUE(shows(target_question));
  answer("c:\\upload");
  ASSERT_TRUE(shows(work_question));
  answer("WORK");
  ASSERT_TRUE(shows(spares_question));
  answer("SPARES");
  ASSERT_TRUE(shows(destination_question));
  answer("C:\\DEST");
  ASSERT_TRUE(shows("Destination DIR accepted, inserting..."));
  const size_t after_destination = session.consumed;
  ASSERT_TRUE(shows(comment_question));
  // The program prompts contain the word "module", so its absence between these two questions
  // shows that none of them was asked.
  const std::string between = session.output.substr(after_destination, session.consumed - after_destination);
  EXPECT_EQ(std::string::npos, between.find("module")) << between;
  answer("C:\\COMMENT.TXT");
  ASSERT_TRUE(shows("Inserting working defaults..."));
  ASSERT_TRUE(shows(log_question));
  answer("C:\\LOGS\\VORKELT.LOG");
  ASSERT_TRUE(shows("Logfile pathname accepted, inserting..."));
  ASSERT_TRUE(shows("configuration program...."));
  EXPECT_EQ(0, pty_wait_exit(session, 20000));

  EXPECT_EQ(
      "c:\\upload;\r\nWORK;\r\nSPARES;\r\nC:\\TOOLS\\SCAN.EXE;\r\nC:\\TOOLS\\PKUNZIP.EXE;\r\n"
      " *.com *.exe *.ovr;\r\n /NOMEM;\r\nC:\\TOOLS\\LHA.EXE;\r\nC:\\TOOLS\\PAK.EXE;\r\n e;\r\n"
      "C:\\TOOLS\\ARJ.EXE;\r\nC:\\LOGS\\VORKELT.LOG;\r\nC:\\TOOLS\\PKZIP.EXE;\r\nC:\\DEST;\r\n"
      "C:\\COMMENT.TXT;\r\n\r\n",
      read_file(c + "/BBS/VORKELT.CFG"));
  EXPECT_EQ("earlier entries\r\n", read_file(c + "/LOGS/VORKELT.LOG"));
}

}  // namespace
