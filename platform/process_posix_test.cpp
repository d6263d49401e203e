/*
 * Checks the mapping from wait status to program result directly, then runs programs end to end.
 * Each fixture test starts the probe as a child process with D: mapped to a scratch directory; the
 * probe's run command calls execute_program, and the test searches the captured output for the
 * result line and any console message.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/test_support.h"

using namespace test_support;

namespace {

struct status_case {
  const char* name;
  int wait_status;
  int expected;
};

TEST(ProgramResult, FromWaitStatus) {
  // A wait status holds the exit code in its high byte, the signal in its low seven bits and the
  // core flag in 0x80. SIGINT with core is 0x82: the flag is masked off, signal 2 remains, and the
  // result is kind 1 with code 0, 0x0100.
  const status_case cases[] = {
      {"exit 0", W_EXITCODE(0, 0), 0x0000},
      {"exit 1", W_EXITCODE(1, 0), 0x0001},
      {"exit 255", W_EXITCODE(255, 0), 0x00ff},
      {"SIGINT", W_EXITCODE(0, SIGINT), 0x0100},
      {"SIGINT with core", W_EXITCODE(0, SIGINT) | 0x80, 0x0100},
      {"SIGKILL", W_EXITCODE(0, SIGKILL), 0x0200},
      {"SIGTERM", W_EXITCODE(0, SIGTERM), 0x0200},
      {"SIGQUIT", W_EXITCODE(0, SIGQUIT), 0x0200},
      {"SIGSEGV with core", W_EXITCODE(0, SIGSEGV) | 0x80, 0x0200},
  };
  for (const status_case& c : cases) EXPECT_EQ(c.expected, program_result_from_wait_status(c.wait_status)) << c.name;
}

// A scratch drive D: holding the probe as D:\PROBE.EXE, the probe started
// with D: current.
class ExecuteProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = make_scratch_dir("process");
    ASSERT_EQ(0, symlink(PLATFORM_PROBE, (drive + "/PROBE.EXE").c_str()));
  }
  void TearDown() override { remove_tree(drive); }

  child_result run(const std::string& dos_path, const std::string& tail) {
    child_options o;
    // The probe runs twice: this outer one calls execute_program, which starts dos_path as the
    // inner one. The tail goes over as a single argument, so splitting it is left to
    // execute_program.
    o.argv = {PLATFORM_PROBE, "run", dos_path, tail};
    o.env = {"VORKELT_DRIVES=C=/;D=" + drive};
    o.cwd = drive;
    return run_child(o);
  }

  std::string drive;
};

TEST_F(ExecuteProgram, ExitCodesAndSignals) {
  struct {
    const char* tail;
    const char* result;
  } cases[] = {
      {" exit 0", "result=0x0000"},   {" exit 3", "result=0x0003"}, {"exit 255", "result=0x00ff"},
      {" raise 2", "result=0x0100"},   // SIGINT reaches the child with its default disposition
      {" raise 9", "result=0x0200"},   // SIGKILL
      {" raise 15", "result=0x0200"},  // SIGTERM
  };
  for (const auto& c : cases) {
    child_result r = run("D:\\PROBE.EXE", c.tail);
    // The outer probe exits 0 whatever the inner program did; the inner ending shows only in the
    // printed result.
    EXPECT_EQ(0, r.exit_code) << c.tail << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.result)) << c.tail << ": " << r.out;
  }
}

TEST_F(ExecuteProgram, CtrlCWhileAChildRunsEndsOnlyTheChild) {
  for (const char* sig : {"2", "3"}) {
    // The inner probe sends SIGINT (2) or SIGQUIT (3) to the process waiting in execute_program,
    // then exits 7. If the waiting process did not ignore the signal, it would die before printing
    // a result.
    child_result r = run("d:probe.exe", std::string(" signal-parent ") + sig + " 7");
    EXPECT_EQ(0, r.exit_code) << sig << r.err;
    EXPECT_NE(std::string::npos, r.out.find("result=0x0007")) << sig << ": " << r.out;
  }
}

TEST_F(ExecuteProgram, TailIsSplitOnBlanksAndTabsAndCut) {
  child_result r = run("D:\\PROBE.EXE", " args  a\tb   \"c d\" *.* >x ");
  // The probe takes the first word, args, as its command and prints the rest. Quotes stay ordinary
  // characters, so the quoted pair splits in two.
  EXPECT_NE(std::string::npos, r.out.find("[a][b][\"c][d\"][*.*][>x]\n")) << r.out;

  // 126 characters pass: " args " and then 120 more; the 127th is cut.
  std::string tail = " args " + std::string(119, 'x') + "YZ";
  r = run("D:\\PROBE.EXE", tail);
  EXPECT_NE(std::string::npos, r.out.find("[" + std::string(119, 'x') + "Y]\n")) << r.out;
}

TEST_F(ExecuteProgram, PathIsCutTo79) {
  // Exactly 79 characters name the probe; what follows them is cut.
  std::string dir = std::string(70, 'd');
  mkdir((drive + "/" + dir).c_str(), 0755);
  ASSERT_EQ(0, symlink(PLATFORM_PROBE, (drive + "/" + dir + "/PROBE").c_str()));
  std::string short_path = "D:\\" + dir + "\\PROBE";  // 79 characters
  EXPECT_EQ(79u, short_path.size());
  child_result r = run(short_path + "X.EXE", " exit 4");  // runs PROBE, the rest cut
  EXPECT_NE(std::string::npos, r.out.find("result=0x0004")) << r.out;
}

TEST_F(ExecuteProgram, ProgramsThatCannotStart) {
  mkdir((drive + "/TOOLS").c_str(), 0755);
  write_file(drive + "/TOOLS/PLAIN.EXE", "not a program\n");
  chmod((drive + "/TOOLS/PLAIN.EXE").c_str(), 0644);
  write_file(drive + "/TOOLS/GARBAGE.EXE", "\x01\x02garbage");
  chmod((drive + "/TOOLS/GARBAGE.EXE").c_str(), 0755);
  // PLAIN.EXE lacks execute permission and is refused before the spawn; GARBAGE.EXE passes that
  // check and fails in posix_spawn, so its line carries the system's error text.
  struct {
    const char* path;
    const char* line;
    const char* result;
  } cases[] = {
      {"D:\\NOPE.EXE", "Cannot run D:\\NOPE.EXE: file not found", "result=0x0002"},
      {"D:\\NODIR\\NOPE.EXE", "Cannot run D:\\NODIR\\NOPE.EXE: path not found", "result=0x0003"},
      {"Q:\\PROBE.EXE", "Cannot run Q:\\PROBE.EXE: path not found", "result=0x0003"},
      {"D:\\TOOLS", "Cannot run D:\\TOOLS: is a directory", "result=0x0005"},
      {"D:\\TOOLS\\PLAIN.EXE", "Cannot run D:\\TOOLS\\PLAIN.EXE: not an executable program", "result=0x0005"},
      {"D:\\TOOLS\\GARBAGE.EXE", "Cannot run D:\\TOOLS\\GARBAGE.EXE: Exec format error", "result=0x0005"},
  };
  for (const auto& c : cases) {
    child_result r = run(c.path, " exit 0");
    EXPECT_EQ(0, r.exit_code) << c.path << r.err;
    EXPECT_NE(std::string::npos, r.out.find(std::string(c.line) + "\n")) << c.path << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.result)) << c.path << ": " << r.out;
  }
}

}  // namespace
