/*
 * Runs the built interpreter as a child process and judges it from outside, by exit status, ending
 * signal, captured output and the files it leaves. A fresh scratch directory serves each test as
 * drive D:, as working directory and, through its BIN, as the head of PATH. Command tails go
 * through run(), and the checks read its child_result or the redirected file. Redirections and
 * OutputNamesHeldByOthersAreRefused rebuild their files before each row, so no row depends on the
 * one before.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "testing/test_support.h"

using namespace test_support;

namespace {

// A scratch drive D:, current, holding the probe as D:\PROBE.EXE and as
// "probe" in D:\BIN, which is on PATH.
class CommandInterpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = make_scratch_dir("command");
    // A symlink will do for a program, since is_program_file uses stat, which follows links; only
    // the output names refuse them.
    ASSERT_EQ(0, symlink(PLATFORM_PROBE, (drive + "/PROBE.EXE").c_str()));
    mkdir((drive + "/BIN").c_str(), 0755);
    ASSERT_EQ(0, symlink(PLATFORM_PROBE, (drive + "/BIN/probe").c_str()));
    // Reached below as d:\sub and D:/SUB, which succeeds only if the drive map ignores case.
    mkdir((drive + "/Sub").c_str(), 0755);
  }
  void TearDown() override { remove_tree(drive); }

  // Runs the interpreter as the screener does: the tail split on blanks.
  child_result run(const std::string& tail, const std::string& input = "") {
    child_options o;
    o.argv = {bin_path("vorkelt-command")};
    // The interpreter joins these pieces with single blanks again, so "> OUT.TXT" arrives as two
    // arguments and ">OUT.TXT" as one.
    std::istringstream words(tail);
    std::string word;
    while (words >> word) o.argv.push_back(word);
    // C: is the host root, so "C:" in front of a host path names that same file.
    o.env = {"VORKELT_DRIVES=C=/;D=" + drive, "PATH=" + drive + "/BIN:/usr/bin:/bin"};
    o.cwd = drive;
    if (!input.empty()) {
      o.stdin_null = false;
      o.stdin_data = input;
    }
    return run_child(o);
  }

  std::string file(const std::string& name) { return read_file(drive + "/" + name); }

  std::string drive;
};

TEST_F(CommandInterpreter, Redirections) {
  // Row three traced: "a" ends at ">", OUT.TXT becomes the output, and "b" after the blank is an
  // argument again, hence "[a][b]". The older text in row five is longer than "[a]\n", so a file
  // overwritten without being cut would show its tail.
  struct {
    const char* tail;
    const char* existing;  // OUT.TXT before the run, "" for none
    const char* expected;  // OUT.TXT after it
  } cases[] = {
      {"/c D:\\PROBE.EXE args a b >OUT.TXT", "", "[a][b]\n"},
      {"/c D:\\PROBE.EXE args a b > OUT.TXT", "", "[a][b]\n"},
      {"/c D:\\PROBE.EXE args a>OUT.TXT b", "", "[a][b]\n"},
      {"/c >OUT.TXT D:\\PROBE.EXE args a", "", "[a]\n"},
      {"/c D:\\PROBE.EXE args a >OUT.TXT", "older and longer text\n", "[a]\n"},
      {"/c D:\\PROBE.EXE args a >>OUT.TXT", "old\n", "old\n[a]\n"},
      {"/c D:\\PROBE.EXE args a >> OUT.TXT", "old\n", "old\n[a]\n"},
      {"/c D:\\PROBE.EXE args a >>OUT.TXT", "", "[a]\n"},
      {"/c D:\\PROBE.EXE cat <IN.TXT >OUT.TXT", "", "in\r\nput\r\n"},
      {"/c D:\\PROBE.EXE cat<IN.TXT>OUT.TXT", "", "in\r\nput\r\n"},
      {"/c D:\\PROBE.EXE cat < IN.TXT > OUT.TXT", "", "in\r\nput\r\n"},
      {"/c D:\\PROBE.EXE args x >NOWHERE.TXT >OUT.TXT", "", "[x]\n"},  // the last one counts
  };
  for (const auto& c : cases) {
    // Rows with no existing text must start without the file: there ">>" finds nothing to open and
    // open_output falls back to creating it.
    remove_tree(drive + "/OUT.TXT");
    remove_tree(drive + "/NOWHERE.TXT");
    if (*c.existing) write_file(drive + "/OUT.TXT", c.existing);
    write_file(drive + "/IN.TXT", "in\r\nput\r\n");
    child_result r = run(c.tail);
    EXPECT_EQ(0, r.exit_code) << c.tail << ": " << r.err;
    EXPECT_EQ("", r.out) << c.tail;
    EXPECT_EQ(c.expected, file("OUT.TXT")) << c.tail;
  }
}

TEST_F(CommandInterpreter, RedirectionFilesGoThroughTheDriveMap) {
  child_result r = run("/c D:\\PROBE.EXE args deep >d:\\sub\\report.@@@");
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("[deep]\n", file("Sub/report.@@@"));

  // The file is upper case on the host and lower case in the command, which also uses forward
  // slashes; both must lead to the same file.
  write_file(drive + "/Sub/MAINCMNT.$$$", "comment\r\n");
  r = run("/c probe cat <D:/SUB/maincmnt.$$$");
  EXPECT_EQ("comment\r\n", r.out);
}

TEST_F(CommandInterpreter, RedirectionFailuresNameTheFile) {
  write_file(drive + "/LOCKED.TXT", "keep\n");
  // The kernel lets root write to a 0444 file, so under root the refusal can only come from the
  // platform's read-only rule.
  chmod((drive + "/LOCKED.TXT").c_str(), 0444);  // read-only, even for root
  // In the last row parsing fails before a file is opened, so the message carries the whole line
  // instead of a file name.
  struct {
    const char* tail;
    const char* message;
  } cases[] = {
      {"/c D:\\PROBE.EXE cat <MISSING.TXT", "MISSING.TXT: file not found"},
      {"/c D:\\PROBE.EXE args >LOCKED.TXT", "LOCKED.TXT: access denied"},
      {"/c D:\\PROBE.EXE args >>LOCKED.TXT", "LOCKED.TXT: access denied"},
      {"/c D:\\PROBE.EXE args >NODIR\\OUT.TXT", "NODIR\\OUT.TXT: path not found"},
      {"/c D:\\PROBE.EXE args >", "a redirection without a file name"},
  };
  for (const auto& c : cases) {
    child_result r = run(c.tail);
    EXPECT_EQ(1, r.exit_code) << c.tail;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.tail << ": " << r.err;
  }
  EXPECT_EQ("keep\n", file("LOCKED.TXT"));
}

// The output files stand where uploaders can write: a link to a file
// elsewhere, a FIFO, a hard link or another's file under the report's name
// is refused with a line naming it, and the program is not run.
TEST_F(CommandInterpreter, OutputNamesHeldByOthersAreRefused) {
  std::string outside_dir = make_scratch_dir("command-outside");
  std::string outside = outside_dir + "/VICTIM.TXT";
  // The status tells the outcomes apart: 42 means the probe ran, 1 that the interpreter stopped
  // before execve.
  struct {
    const char* kind;
    const char* tail;
    bool refused;
  } cases[] = {
      {"link", "/c D:\\PROBE.EXE exit 42 >VICTIM.@@@", true},
      {"link", "/c D:\\PROBE.EXE exit 42 >>VICTIM.@@@", true},
      {"dangling link", "/c D:\\PROBE.EXE exit 42 >victim.@@@", true},
      {"fifo", "/c D:\\PROBE.EXE exit 42 >VICTIM.@@@", true},
      {"fifo", "/c D:\\PROBE.EXE exit 42 >>VICTIM.@@@", true},
      {"hard link", "/c D:\\PROBE.EXE exit 42 >VICTIM.@@@", true},
      {"hard link", "/c D:\\PROBE.EXE exit 42 >>VICTIM.@@@", true},
      {"another's file", "/c D:\\PROBE.EXE exit 42 >VICTIM.@@@", geteuid() == 0},
      {"another's file", "/c D:\\PROBE.EXE exit 42 >>VICTIM.@@@", false},  // appending replaces nothing
      {"own file", "/c D:\\PROBE.EXE exit 42 >VICTIM.@@@", false},
  };
  for (const auto& c : cases) {
    std::string kind = c.kind;
    std::string name = drive + "/VICTIM.@@@";
    // symlink, mkfifo and link fail on a name that exists, so the previous row's file has to go
    // first.
    remove_tree(name);
    write_file(outside, "outside the area\n");
    int planted = 0;
    if (kind == "link") planted = symlink(outside.c_str(), name.c_str());
    if (kind == "dangling link") planted = symlink((outside_dir + "/NEW.TXT").c_str(), name.c_str());
    if (kind == "fifo") planted = mkfifo(name.c_str(), 0644);
    if (kind == "hard link") planted = link(outside.c_str(), name.c_str());
    ASSERT_EQ(0, planted) << kind;
    if (kind == "another's file" || kind == "own file") write_file(name, "planted\n");
    // Only root can give a file away. Without root the file stays the tester's own and may be
    // replaced, which is why the table expects a refusal only when geteuid() is 0.
    if (kind == "another's file" && geteuid() == 0) {
      ASSERT_EQ(0, chown(name.c_str(), 4321, 4321));
    }
    child_result r = run(c.tail);
    // Opening a FIFO for writing blocks until a reader comes, so an interpreter that waited on it
    // would show up here as a time-out.
    ASSERT_FALSE(r.timed_out) << kind << ": " << c.tail;
    EXPECT_EQ("outside the area\n", read_file(outside)) << kind << ": " << c.tail;
    EXPECT_FALSE(path_exists(outside_dir + "/NEW.TXT")) << kind << ": " << c.tail;
    if (c.refused) {
      EXPECT_EQ(1, r.exit_code) << kind << ": " << c.tail << ": " << r.err;
      // Searching from the right skips both signs of ">>", so ">>VICTIM.@@@" gives "VICTIM.@@@".
      // The dangling link row expects "victim.@@@", in the case typed.
      std::string named = c.tail + std::string(c.tail).rfind('>') + 1;  // the name as given
      EXPECT_NE(std::string::npos, r.err.find(named + ": the name is held by")) << kind << ": " << r.err;
    } else {
      EXPECT_EQ(42, r.exit_code) << kind << ": " << c.tail << ": " << r.err;
    }
  }
  remove_tree(outside_dir);
}

TEST_F(CommandInterpreter, FindsTheProgram) {
  // The last two rows name the probe by its host path: without a drive, find_program first turns a
  // word starting with "/" into a DOS path; with C: it goes straight through the drive map.
  const std::string tails[] = {
      "/c D:\\PROBE.EXE args found",
      "/c d:/probe.exe args found",
      "/c \\PROBE.EXE args found",
      "/c PROBE.EXE args found",  // the current directory first
      "/c probe args found",      // then PATH
      std::string("/c ") + PLATFORM_PROBE + " args found",
      std::string("/c C:") + PLATFORM_PROBE + " args found",
  };
  for (const std::string& tail : tails) {
    child_result r = run(tail);
    EXPECT_EQ(0, r.exit_code) << tail << ": " << r.err;
    EXPECT_EQ("[found]\n", r.out) << tail;
  }
}

TEST_F(CommandInterpreter, BadCommandOrFileName) {
  write_file(drive + "/PLAIN.EXE", "text\n");
  // A directory such as D:\BIN, or a file without execute permission, fails is_program_file and
  // ends in the same message as a missing name.
  for (const char* tail :
       {"/c D:\\NOPE.EXE", "/c nope-nowhere args", "/c D:\\BIN", "/c PLAIN.EXE", "/c D:\\NODIR\\X.EXE >OUT.TXT"}) {
    child_result r = run(tail);
    EXPECT_EQ(1, r.exit_code) << tail;
    // Compared whole, because this message stands bare, without the program name that fail() puts
    // in front of its own.
    EXPECT_EQ("Bad command or file name\n", r.err) << tail;
  }
  // The report of a test whose archiver is missing exists, empty, so the log
  // entry can say the archive was not moved instead of stopping the run.
  EXPECT_TRUE(path_exists(drive + "/OUT.TXT"));
  EXPECT_EQ("", read_file(drive + "/OUT.TXT"));
}

TEST_F(CommandInterpreter, ExitCodesAndSignalsPassThrough) {
  struct {
    const char* tail;
    int exit_code;
    int signal;
  } cases[] = {
      {"/c D:\\PROBE.EXE exit 0", 0, 0},
      {"/c D:\\PROBE.EXE exit 42", 42, 0},
      {"/c D:\\PROBE.EXE raise 2", -1, SIGINT},
      {"/c D:\\PROBE.EXE raise 9", -1, SIGKILL},
      {"/c D:\\PROBE.EXE raise 15 >OUT.TXT", -1, SIGTERM},
  };
  for (const auto& c : cases) {
    // A child ended by a signal is expected as exit code -1 plus the signal number; a normal exit
    // has signal 0.
    child_result r = run(c.tail);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.tail << ": " << r.err;
    EXPECT_EQ(c.signal, r.signal) << c.tail;
  }
}

// The interpreter becomes its program: the program's parent is whoever
// started the interpreter, and no process of the interpreter is left
// between them to catch a signal meant for the program.
TEST_F(CommandInterpreter, TheProgramRunsInTheInterpretersProcess) {
  child_result r = run("/c D:\\PROBE.EXE parent >OUT.TXT");
  EXPECT_EQ(0, r.exit_code) << r.err;
  // With a fork in between, the probe would print the interpreter's pid instead of this test's.
  EXPECT_EQ(std::to_string(getpid()) + "\n", file("OUT.TXT"));
}

TEST_F(CommandInterpreter, NoShellNoExpansion) {
  // The parser gives meaning only to blanks, "<" and ">", so even the quote marks reach the probe
  // as part of the argument.
  child_result r = run("/c probe args $HOME *.* a;b `x` \"q\"");
  EXPECT_EQ("[$HOME][*.*][a;b][`x`][\"q\"]\n", r.out);
}

}  // namespace
