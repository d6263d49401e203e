/*
 * Tests the child helpers against real processes and hand-made wait statuses. The cases follow a
 * child through its possible ends: a normal exit, a kill, a program that never starts, and a
 * forked piece of the test itself.
 */
#include "testing/started_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

using namespace test_support;

TEST(StartedChild, WaitStatusDecoding) {
  // The exit code sits in the second byte, so 0x0300 gives 3. The low seven bits hold the signal,
  // and 0x80 only marks a core dump.
  struct {
    int status;
    bool exited;
    int exit_code;
    int signal;
  } cases[] = {
      {0x0000, true, 0, 0},
      {0x0300, true, 3, 0},
      {0xFF00, true, 255, 0},
      {SIGKILL, false, -1, SIGKILL},
      {SIGSEGV | 0x80, false, -1, SIGSEGV},  // with a core
  };
  for (const auto& c : cases) {
    child_end end = end_from_wait_status(c.status);
    EXPECT_EQ(c.exited, end.exited) << c.status;
    EXPECT_EQ(c.exit_code, end.exit_code) << c.status;
    EXPECT_EQ(c.signal, end.signal) << c.status;
    EXPECT_EQ(c.status, end.wait_status) << c.status;
  }
}

TEST(StartedChild, ProgramOutputMerged) {
  started_child child;
  start_job job;
  // One name exists and one does not, so ls writes to both standard output and standard error.
  job.argv = {"ls", "-d", "/", "/vorkelt-nonexistent"};
  std::string error;
  ASSERT_TRUE(start_child(child, job, error)) << error;
  child_end end = finish_child(child);
  // The added newline lets "/" match as a whole line even when it comes first.
  EXPECT_NE(std::string::npos, ("\n" + child.out).find("\n/\n")) << child.out;
  EXPECT_NE(std::string::npos, child.out.find("vorkelt-nonexistent")) << child.out;
  EXPECT_TRUE(end.exited);
  EXPECT_NE(0, end.exit_code);
}

TEST(StartedChild, KilledWhileRunning) {
  started_child child;
  start_job job;
  job.argv = {"sleep", "30"};
  std::string error;
  ASSERT_TRUE(start_child(child, job, error)) << error;
  child_end end;
  EXPECT_FALSE(child_has_ended(child, end));
  // Signalling the group works because start_job asks for a new session by default.
  signal_child(child, SIGKILL, true);
  end = wait_child(child);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(SIGKILL, end.signal);
}

TEST(StartedChild, StartFailureIsReported) {
  started_child child;
  start_job job;
  job.argv = {"/nonexistent/program"};
  std::string error;
  EXPECT_FALSE(start_child(child, job, error));
  EXPECT_NE(std::string::npos, error.find("No such file")) << error;
  job.argv = {"true"};
  // The program itself can be found this time, so the failure must come from entering the folder.
  job.cwd = "/nonexistent/folder";
  EXPECT_FALSE(start_child(child, job, error));
}

TEST(StartedChild, ForkedBodyOutputAndExit) {
  forked_result r = run_forked([] {
    std::printf("from the child");
    // _exit does not flush stdio, so without this the text would be lost.
    std::fflush(stdout);
    _exit(7);
  });
  EXPECT_EQ(7, r.exit_code);
  EXPECT_EQ("from the child", r.out);
  r = run_forked([] {});
  EXPECT_EQ(250, r.exit_code);
}
