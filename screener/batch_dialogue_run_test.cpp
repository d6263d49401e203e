// Whole runs that talk with the operator through a pseudo-terminal: the
// directory prompts and the abort question (batch_run_drive.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screener/batch_run_drive.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

const char question[] = "Do you want to abort operation and return to system? [y/n]";

class screener_dialogue : public screener_drive {
 protected:
  pty_session session;
  void start() {
    child_options o = options(false);
    ASSERT_TRUE(pty_start(session, o));
  }
  void expect(const std::string& text) {
    ASSERT_TRUE(pty_wait_for(session, text, 20000)) << "waiting for " << text << " in\n" << session.output;
  }
};

// The prompt comes when one of the screener's own directories cannot be
// made: here names that no DOS directory can have.
TEST_F(screener_dialogue, second_prompt_leaves_its_line_pending_for_the_abort_question) {
  upload("GOOD.ZIP");
  upload("LATER.ZIP");
  values[1] = "WO?K";
  values[2] = "SP*RES";
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe members=A.EXE\n");
  start();
  expect("WARNING!!!-Dir(s) already present!  Continue? (y/n)");
  pty_send(session, "yzz\r");  // the rest of this line is discarded
  expect("WARNING!!!-Dir(s) already present!  Continue? (y/n)");
  pty_send(session, "yab\r");  // "ab" and the line end stay pending
  expect("Proceeding to GOOD.ZIP");
  // One attempt each for a, b, CR and LF, then a fifth waits for a line.
  for (int attempt = 0; attempt < 5; ++attempt) expect(question);
  pty_send(session, "y\r");
  expect("You have elected to abort-please wait......");
  // The directories the operator went on without cannot be removed.
  expect("Runtime error 003");
  EXPECT_EQ(3, pty_wait_exit(session, 20000));
  EXPECT_EQ(5u, count_of(session.output, "Possible Abort detected...."));
  EXPECT_EQ(std::string::npos, session.output.find("Proceeding to LATER.ZIP"));
  EXPECT_EQ("archive LATER.ZIP", host("/UPLOAD/LATER.ZIP"));
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP"));
}

TEST_F(screener_dialogue, any_answer_but_y_at_a_directory_prompt_ends_the_run) {
  for (const char* answer : {"n\r", "\r", "x\r", "Nope\r"}) {
    TearDown();
    SetUp();
    upload("GOOD.ZIP");
    values[1] = "WO?K";
    table("");
    start();
    expect("WARNING!!!-Dir(s) already present!  Continue? (y/n)");
    pty_send(session, answer);
    EXPECT_EQ(0, pty_wait_exit(session, 20000)) << answer;
    EXPECT_EQ(std::string::npos, session.output.find("Proceeding")) << answer;
    EXPECT_EQ(1u, count_of(session.output, "Continue? (y/n)")) << answer;
    EXPECT_TRUE(exists("/BBS/ARJRSP.&&&")) << "an orderly stop cleans nothing up";
    EXPECT_EQ("archive GOOD.ZIP", host("/UPLOAD/GOOD.ZIP")) << answer;
  }
}

TEST_F(screener_dialogue, a_key_pressed_while_an_archive_is_screened_asks_once_it_is_done) {
  upload("GOOD.ZIP");
  upload("LATER.ZIP");
  values[7] = values[8] = values[10] = "";
  // GOOD.ZIP's extraction runs until the key has been typed.
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe wait=" + root + "/TYPED\n");
  start();
  expect("Proceeding to GOOD.ZIP");
  pty_send(session, " ");  // the key stays pending for the question
  write_file(root + "/TYPED", "");
  expect(question);
  pty_send(session, "n\r");
  // The n ends the first dialogue; the space was read by the first attempt.
  expect("Proceeding to LATER.ZIP");
  // The line end left pending asks again without waiting, after LATER.ZIP.
  expect(question);
  expect(question);
  pty_send(session, "n\r");
  EXPECT_EQ(0, pty_wait_exit(session, 20000));
  EXPECT_EQ(5u, count_of(session.output, question)) << session.output;
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP"));
  EXPECT_TRUE(exists("/PUB/LATER.ZIP"));
}

TEST_F(screener_dialogue, a_second_run_while_one_works_touches_nothing) {
  upload("GOOD.ZIP");
  values[7] = values[8] = values[10] = "";
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe wait=" + root + "/GO\n");
  start();
  expect("Proceeding to GOOD.ZIP");
  // The extraction is under way (and waits) once it has logged itself.
  for (int i = 0; i < 2000 && fake_log().empty(); ++i) usleep(5000);
  std::string log_before = host("/BBS/TEST.LOG");
  std::string fake_before = fake_log();

  child_result second = run();
  EXPECT_EQ(75, second.exit_code);
  EXPECT_EQ("Another screener run holds C:\\BBS\\VORKELT.LCK: this run touches nothing.\n", second.err);
  EXPECT_EQ("", second.out);
  EXPECT_EQ(log_before, host("/BBS/TEST.LOG"));
  EXPECT_EQ(fake_before, fake_log()) << "the second run started a program";

  write_file(root + "/GO", "");
  EXPECT_EQ(0, pty_wait_exit(session, 20000)) << session.output;
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP"));
  // The lock is free again: the next run starts.
  upload("NEXT.ZIP");
  child_result third = run();
  EXPECT_EQ(0, third.exit_code) << third.out << third.err;
  EXPECT_TRUE(exists("/PUB/NEXT.ZIP"));
}

}  // namespace
