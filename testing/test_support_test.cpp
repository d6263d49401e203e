/*
 * Exercises the shared helpers on a real scratch tree, on ordinary system programs and on a live
 * terminal, covering failed starts and timeouts as well as success.
 */
#include "testing/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace test_support;

TEST(TestSupport, FilesAndTrees) {
  std::string dir = make_scratch_dir("support");
  // The explicit length keeps the zero byte, so the comparison shows that files are written and
  // read as raw bytes.
  write_file(dir + "/a/b/c.txt", std::string("x\0y", 3));
  EXPECT_EQ(read_file(dir + "/a/b/c.txt"), std::string("x\0y", 3));
  EXPECT_EQ(read_file(dir + "/missing"), "");
  remove_tree(dir);
  EXPECT_FALSE(path_exists(dir));
}

TEST(TestSupport, ChildCapturesStreamsStdinAndEnvironment) {
  child_options o;
  o.argv = {"cat"};
  o.stdin_null = false;
  o.stdin_data = std::string(200000, 'q');  // more than a pipe holds
  child_result r = run_child(o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 200000u);

  child_options e;
  e.argv = {"env"};
  // The first entry sets a variable; the second has no equals sign and so removes HOME.
  e.env = {"VORKELT_T1=one", "HOME"};
  e.cwd = "/";
  r = run_child(e);
  std::string lines = "\n" + r.out;
  EXPECT_NE(lines.find("\nVORKELT_T1=one\n"), std::string::npos);
  EXPECT_EQ(lines.find("\nHOME="), std::string::npos);
}

TEST(TestSupport, ChildFailuresAreReported) {
  child_options o;
  o.argv = {"/nonexistent/program"};
  child_result r = run_child(o);
  EXPECT_EQ(r.exit_code, 127);
  EXPECT_NE(r.err.find("cannot start"), std::string::npos);

  // The sleep far outlasts the one-second limit, so only the timeout can end it.
  o.argv = {"sleep", "30"};
  o.timeout_seconds = 1;
  r = run_child(o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(TestSupport, PseudoTerminalSession) {
  pty_session s;
  child_options o;
  o.argv = {"cat"};
  ASSERT_TRUE(pty_start(s, o));
  pty_send(s, "hello\r");
  EXPECT_TRUE(pty_wait_for(s, "hello", 5000));
  EXPECT_TRUE(pty_wait_for(s, "hello", 5000));  // the echo, then cat's copy
  // At the start of a line the terminal turns this key into end of input, so cat exits by itself
  // with 0.
  pty_send(s, "\x04");
  EXPECT_EQ(pty_wait_exit(s, 5000), 0);
}
