#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "testing/started_child.h"
#include "testing/test_support.h"

using namespace test_support;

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

// The terminal's suspend key as the child left it; -1 when unknown.
int suspend_key_left(pty_session& s) {
  siginfo_t info;
  if (waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT) != 0) return -1;
  struct termios mode;
  if (tcgetattr(s.master, &mode) != 0) return -1;
  return mode.c_cc[VSUSP];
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

// Configuration or comment typed as a text file: Ctrl-Z ends it at once,
// as in DOS, and never suspends the program; the console is ours again
// afterwards and the terminal its own at the end.
TEST(ConsoleTerminal, CtrlZEndsTextTypedOnStandardInput) {
  struct {
    const char* label;
    std::vector<std::string> keys;  // sent one after another, each after the last was seen
    std::vector<std::string> seen;
  } cases[] = {
      {"Ctrl-Z alone on a line", {"first\r", "\x1a"}, {"text=[first]", "text-end"}},
      {"Ctrl-Z after text, no Enter", {"first\r", "second\x1a"}, {"text=[first]", "text=[second]", "text-end"}},
      {"Ctrl-Z at once", {"\x1a"}, {"text-end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    pty_session s;
    ASSERT_TRUE(pty_start(s, probe("rtl")));
    ASSERT_TRUE(pty_wait_for(s, "ready", 5000));
    for (const std::string& k : c.keys) pty_send(s, k);
    bool seen = true;
    for (const std::string& line : c.seen) seen = seen && pty_wait_for(s, line, 5000);
    pty_send(s, "after\r");
    seen = seen && pty_wait_for(s, "line=[after]", 5000);
    if (!seen) {
      // Still reading: end it, or the checks below would wait for its end.
      kill(s.pid, SIGKILL);
      pty_wait_exit(s, 5000);
      ADD_FAILURE() << s.output;
      continue;
    }
    EXPECT_TRUE(terminal_given_back(s));
    EXPECT_EQ(26, suspend_key_left(s));
    EXPECT_EQ(0, pty_wait_exit(s, 5000)) << s.output;
  }
}

TEST(ConsoleTerminal, EndOfInputForACallerThatAnswersIt) {
  pty_session s;
  ASSERT_TRUE(pty_start(s, probe("relec")));
  ASSERT_TRUE(pty_wait_for(s, "ready", 5000));
  pty_send(s, "\x04");
  EXPECT_TRUE(pty_wait_for(s, "input-ended", 5000)) << s.output;
  EXPECT_TRUE(pty_wait_for(s, "input-ended", 5000)) << s.output;
  EXPECT_EQ(0, pty_wait_exit(s, 5000)) << s.output;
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

// Standard input is a file holding the input, so that a key test sees
// every byte at once, as it would when a pipe's writer is done.
child_result run_with_input(const std::string& script, const std::string& input) {
  std::string dir = make_scratch_dir("console");
  child_options o = probe(script);
  o.stdin_path = dir + "/input";
  write_file(o.stdin_path, input);
  child_result r = run_child(o);
  remove_tree(dir);
  return r;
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
    child_result r = run_with_input(c.script, c.input);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.script << r.err;
    EXPECT_EQ(c.expected, r.out) << c.script;
  }
}

// A console read takes its line and nothing after it: what follows is
// there for the text file read from standard input next (a configuration
// typed after an empty answer at the configuration prompt, a comment).
TEST(ConsoleWithoutTerminal, NothingPastTheLineIsTaken) {
  struct {
    const char* label;
    const char* input;
    const char* script;
    const char* expected;
  } cases[] = {
      {"empty answer, then a configuration", "\nC:\\UPLOAD;\r\nWORK;\r\n", "lt",
       "line=[]\ntext=[C:\\UPLOAD;]\ntext=[WORK;]\ntext-end\n"},
      {"answer with CR LF, then a comment", "CMT.TXT\r\nsecond\r\n", "lt", "line=[CMT.TXT]\ntext=[second]\ntext-end\n"},
      {"a character read leaves its line end pending", "y\nrest\r\n", "ct", "char=79\ntext=[rest]\ntext-end\n"},
      {"text to its Ctrl-Z, then the console",
       "a\r\n\x1a"
       "answer\n",
       "tl", "text=[a]\ntext-end\nline=[answer]\n"},
      // The comment's two passes: the look at the end of the first is the
      // second's first byte.
      {"a text read in part, then the rest", "one\r\ntwo\r\n", "pt", "part=[one]\ntext=[two]\ntext-end\n"},
      {"a text read in part, then the console", "one\r\nanswer\n", "pl", "part=[one]\nline=[answer]\n"},
      {"the key test's key, then a text", "kthree\r\n", "kt", "key=1\ntext=[kthree]\ntext-end\n"},
  };
  for (const auto& c : cases) {
    child_result r = run_with_input(c.script, c.input);
    EXPECT_EQ(0, r.exit_code) << c.label << r.err;
    EXPECT_EQ(c.expected, r.out) << c.label;
  }
}

// Standard input at its end or closed (cron, a scheduler): no key counts as
// pressed and a caller that answers the end itself gets it, without a stop.
TEST(ConsoleWithoutTerminal, EndOfInputEmptyOrClosed) {
  child_options o = probe("kelec");
  child_result r = run_child(o);  // standard input from /dev/null
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("key=0\ninput-ended\ninput-ended\n", r.out);

  // Standard input closed: started by hand, as run_child always gives one.
  started_child child;
  start_job job;
  job.argv = {PLATFORM_PROBE, "console", "kelk"};
  job.input = child_input_closed;
  job.output = child_output_stdout;
  job.new_session = false;
  std::string error;
  ASSERT_TRUE(start_child(child, job, error)) << error;
  child_end end = finish_child(child);
  EXPECT_TRUE(end.exited && end.exit_code == 0) << end.wait_status;
  EXPECT_EQ("key=0\ninput-ended\nkey=0\n", child.out);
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
