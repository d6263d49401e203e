#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include "testing/test_support.h"

namespace {

// Waits for the child to end without reaping it and tells whether the
// terminal it leaves behind is in canonical mode with echo.
bool terminal_given_back(pty_session& s) {
  siginfo_t info;
  if (waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT) != 0) return false;
  struct termios mode;
  if (tcgetattr(s.master, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

child_options probe(const std::string& script) {
  child_options o;
  o.argv = {PLATFORM_PROBE, "console", script};
  return o;
}

TEST(ConsoleTerminal, CharacterAndLineReadsShareThePendingLine) {
  pty_session s;
  ASSERT_TRUE(pty_start(s, probe("rclcccc")));
  ASSERT_TRUE(pty_wait_for(s, "ready", 5000));
  pty_send(s, "abc\r");
  EXPECT_TRUE(pty_wait_for(s, "char=61", 5000)) << s.output;
  EXPECT_TRUE(pty_wait_for(s, "line=[bc]", 5000)) << s.output;  // the rest of the line, no line end
  pty_send(s, "x\r");
  EXPECT_TRUE(pty_wait_for(s, "char=78", 5000)) << s.output;
  EXPECT_TRUE(pty_wait_for(s, "char=0d", 5000)) << s.output;
  EXPECT_TRUE(pty_wait_for(s, "char=0a", 5000)) << s.output;
  pty_send(s, "y\r");
  EXPECT_TRUE(pty_wait_for(s, "char=79", 5000)) << s.output;
  EXPECT_EQ(0, pty_wait_exit(s, 5000)) << s.output;
}

TEST(ConsoleTerminal, KeyTestNeitherWaitsNorConsumes) {
  pty_session s;
  ASSERT_TRUE(pty_start(s, probe("krwkkl")));
  ASSERT_TRUE(pty_wait_for(s, "key=0", 5000)) << s.output;
  ASSERT_TRUE(pty_wait_for(s, "ready", 5000));
  pty_send(s, "q");  // no Enter: seen at once
  EXPECT_TRUE(pty_wait_for(s, "waited", 5000)) << s.output;
  EXPECT_TRUE(pty_wait_for(s, "key=1", 5000)) << s.output;
  EXPECT_TRUE(pty_wait_for(s, "key=1", 5000)) << s.output;
  pty_send(s, "rs\x7f\x7ft\r");  // our own backspace editing
  EXPECT_TRUE(pty_wait_for(s, "line=[qt]", 5000)) << s.output;
  EXPECT_TRUE(terminal_given_back(s));
  EXPECT_EQ(0, pty_wait_exit(s, 5000)) << s.output;
}

TEST(ConsoleTerminal, EndOfInputIsAnIoFailureStop) {
  pty_session s;
  ASSERT_TRUE(pty_start(s, probe("rl")));
  ASSERT_TRUE(pty_wait_for(s, "ready", 5000));
  pty_send(s, "\x04");
  EXPECT_TRUE(terminal_given_back(s));
  EXPECT_EQ(103, pty_wait_exit(s, 5000)) << s.output;
  EXPECT_NE(std::string::npos, s.output.find("Runtime error 103 at ")) << s.output;
}

TEST(ConsoleTerminal, OwnModeWhileAChildRunsAndOursAfterwards) {
  pty_session s;
  child_options o;
  o.env = {"VORKELT_DRIVES"};
  std::string host_probe = PLATFORM_PROBE;
  o.argv = {PLATFORM_PROBE, "run", "C:" + host_probe, " ttymode", "m"};
  ASSERT_TRUE(pty_start(s, o));
  EXPECT_TRUE(pty_wait_for(s, "canonical=1", 5000)) << s.output;  // the child's view
  EXPECT_TRUE(pty_wait_for(s, "result=0x0000", 5000)) << s.output;
  EXPECT_TRUE(pty_wait_for(s, "canonical=0", 5000)) << s.output;  // ours again
  EXPECT_EQ(0, pty_wait_exit(s, 5000)) << s.output;
}

TEST(ConsoleTerminal, TerminalModeIsGivenBackWhenASignalEndsTheProgram) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    pty_session s;
    ASSERT_TRUE(pty_start(s, probe("rl")));
    ASSERT_TRUE(pty_wait_for(s, "ready", 5000));
    if (sig == SIGINT)
      pty_send(s, "\x03");  // Ctrl-C at a console read
    else
      kill(s.pid, sig);
    EXPECT_TRUE(terminal_given_back(s)) << sig;
    int ended_by = 0;
    EXPECT_EQ(-1, pty_wait_exit(s, 5000, &ended_by)) << sig;
    EXPECT_EQ(sig, ended_by);
  }
  // SIGKILL cannot be caught: our mode stays, which shows the check sees it.
  pty_session s;
  ASSERT_TRUE(pty_start(s, probe("rl")));
  ASSERT_TRUE(pty_wait_for(s, "ready", 5000));
  kill(s.pid, SIGKILL);
  EXPECT_FALSE(terminal_given_back(s));
  pty_wait_exit(s, 5000);
}

// Without a terminal the console is standard input and output.
TEST(ConsoleWithoutTerminal, LinesFromStandardInput) {
  struct {
    const char* input;
    const char* script;
    const char* expected;
    int exit_code;
  } cases[] = {
      {"abc\r\nde\n", "ll", "line=[abc]\nline=[de]\n", 0},
      {"abc\nx", "cll", "char=61\nline=[bc]\nline=[x]\n", 0},
      {"a\rb\n", "l", "line=[a\rb]\n", 0},
      {"", "k", "key=0\n", 0},
      {"z\n", "kcckc", "key=1\nchar=7a\nchar=0d\nkey=1\nchar=0a\n", 0},
  };
  for (const auto& c : cases) {
    child_options o = probe(c.script);
    o.stdin_null = false;
    o.stdin_data = c.input;
    child_result r = run_child(o);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.script << r.err;
    EXPECT_EQ(c.expected, r.out) << c.script;
  }
}

TEST(ConsoleWithoutTerminal, ReadingPastTheEndStops) {
  child_options o = probe("ll");
  o.stdin_null = false;
  o.stdin_data = "only\n";
  child_result r = run_child(o);
  EXPECT_EQ(103, r.exit_code) << r.err;
  EXPECT_EQ(0u, r.out.find("line=[only]\nRuntime error 103 at ")) << r.out;
}

TEST(Console, UpperCaseIsAscii) {
  EXPECT_EQ('A', upper_case('a'));
  EXPECT_EQ('Z', upper_case('z'));
  EXPECT_EQ('1', upper_case('1'));
  EXPECT_EQ('[', upper_case('['));
  EXPECT_EQ('\xe4', upper_case('\xe4'));
}

}  // namespace
