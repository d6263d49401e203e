// Outside programs that are missing, not executable, crash or hang, both
// the programs the screener starts and the Linux tools the stand-ins drive:
// the upload is held (never published unscanned or untested), and the
// console or the log says why.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proof/faults_drive.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

const char suspected_line[] = "WARNING!!-Scan exit code indicates possible viral presence or activity!";
const char not_moved_line[] = "Warning!-file Z1.ZIP NOT MOVED -testing suppressed / archive error!";
const char moved_line[] = "File Z1.ZIP moved to DIR C:\\FILES";

enum fault_kind {
  program_missing,     // the configured path names nothing
  program_plain_file,  // a file without execute permission
  program_crashes,     // a fake program that dies by SIGSEGV
  linux_tool_fake,     // a fake Linux tool first on PATH
  linux_tool_missing,  // PATH holds unzip alone
  comspec_missing,     // COMSPEC names nothing
};

enum outcome_kind { kept_back, moved_unchanged, orderly_stop };

struct tool_case {
  const char* name;
  fault_kind kind;
  int slot;            // configuration slot of the program (program_*)
  const char* target;  // DOS path of the program, or the Linux tool's name
  const char* mode;    // the fake Linux tool's behaviour
  outcome_kind outcome;
  const char* console_says;
  const char* log_says;
};

void PrintTo(const tool_case& c, std::ostream* os) { *os << c.name; }

class faults_tools : public ::testing::TestWithParam<tool_case> {};

TEST_P(faults_tools, archive_is_held_and_the_reason_shown) {
  const tool_case& c = GetParam();
  fault_drive drive = make_fault_drive(std::string("tools-") + c.name);
  std::string make = drive.base + "/make";
  mkdir(make.c_str(), 0755);
  write_file(make + "/P1.EXE", "MZ a program\r\n");
  make_with_tool(make, {"zip", "-q", "Z1.ZIP", "P1.EXE"});
  std::string original = read_file(make + "/Z1.ZIP");
  write_file(drive.upload + "/Z1.ZIP", original);

  std::string host_program;
  if (c.kind == program_missing || c.kind == program_plain_file || c.kind == program_crashes) {
    drive.values[c.slot] = c.target;
    std::string name = std::string(c.target).substr(9);  // after "C:\TOOLS\"
    host_program = drive.tools + "/" + name;
    if (c.kind == program_plain_file) write_file(host_program, "MZ not a program of this host\r\n");
    if (c.kind == program_crashes) {
      install_program(bin_path("test-tools/fake_tool"), host_program);
      write_file(drive.tools + "/FAKE.TAB", name + " * signal=11\n");
    }
    write_fault_configuration(drive);
  }
  if (c.kind == linux_tool_fake) {
    install_fake_linux_tool(drive, c.target, c.mode);
    drive.env.push_back("VORKELT_TOOL_TIMEOUT=1");
  }
  if (c.kind == linux_tool_missing) {
    ASSERT_EQ(0, symlink("/usr/bin/unzip", (drive.fakebin + "/unzip").c_str()));
    drive.env.push_back("PATH=" + drive.fakebin);
  }
  if (c.kind == comspec_missing) drive.env.push_back(std::string("COMSPEC=") + c.target);

  run_outcome r = run_fault_screener(drive, "");
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(c.console_says)) << r.out;
  std::string log = read_file(drive.bbs + "/VORKELT.LOG");
  EXPECT_NE(std::string::npos, log.find(c.log_says)) << log;

  std::string held = read_file(drive.upload + "/Z1.ZIP");
  switch (c.outcome) {
    case kept_back:
      EXPECT_TRUE(path_exists(drive.upload + "/Z1.ZIP")) << r.out;
      EXPECT_TRUE(held == original || held == recommented_bytes(drive, "Z1.ZIP", original))
          << "the held upload is damaged: " << fingerprint(held);
      EXPECT_NE(std::string::npos, log.find(not_moved_line)) << log;
      break;
    case moved_unchanged:
      EXPECT_EQ(fingerprint(original), fingerprint(read_file(drive.files + "/Z1.ZIP"))) << r.out;
      EXPECT_NE(std::string::npos, log.find(moved_line)) << log;
      break;
    case orderly_stop:
      EXPECT_EQ(fingerprint(original), fingerprint(held)) << r.out;
      EXPECT_EQ("", log) << "the stop comes before the log entry";
      break;
  }
  if (c.outcome != moved_unchanged) {
    EXPECT_EQ(std::vector<std::string>{}, folder_entries(drive.files));
  }
  if (!HasFailure()) remove_fault_drive(drive);
}

const tool_case tool_cases[] = {
    // An extraction that did not run holds the archive as not scanned, not
    // as a virus.
    {"pkunzip_missing", program_missing, 4, "C:\\TOOLS\\PKUNZIP.EXE", "", kept_back,
     "Cannot run C:\\TOOLS\\PKUNZIP.EXE: file not found\n",
     "SCAN--WAS NOT--invoked:\r\nSCAN check shows no viri in archive/No viri vectors/executables in archive.\r\n"},
    {"scan_missing", program_missing, 3, "C:\\TOOLS\\SCAN.EXE", "", kept_back,
     "Cannot run C:\\TOOLS\\SCAN.EXE: file not found\n", suspected_line},
    {"scan_not_executable", program_plain_file, 3, "C:\\TOOLS\\SCAN.EXE", "", kept_back,
     "Cannot run C:\\TOOLS\\SCAN.EXE: ", suspected_line},
    {"scan_crashes", program_crashes, 3, "C:\\TOOLS\\SCAN.EXE", "", kept_back, "Proceeding to Z1.ZIP\n",
     suspected_line},
    {"clamscan_crashes", linux_tool_fake, 0, "clamscan", "segv", kept_back,
     "SCAN: the scan of C:\\UPLOAD\\WORK\\ did not complete", suspected_line},
    {"clamscan_hangs", linux_tool_fake, 0, "clamscan", "hang", kept_back,
     "clamscan did not end within 1 seconds and was stopped", suspected_line},
    {"clamscan_missing", linux_tool_missing, 0, "clamscan", "", kept_back, "clamscan could not be run",
     "Held: not cleared: the scanner failed (exit code 2): clamscan could not be run"},
    {"unzip_crashes", linux_tool_fake, 0, "unzip", "segv", kept_back, "PKUNZIP: Z1.ZIP could not be extracted",
     "Z1.ZIP failed its test"},
    {"unzip_hangs", linux_tool_fake, 0, "unzip", "hang", kept_back,
     "unzip did not end within 1 seconds and was stopped", "unzip did not end within 1 seconds and was stopped\r\n"},
    {"unzip_fails", linux_tool_fake, 0, "unzip", "exit 3", kept_back, "PKUNZIP: Z1.ZIP could not be extracted",
     "Z1.ZIP failed its test (unzip exit code 3)"},
    // No interpreter, no test: the archive is held with the reason, and the
    // run goes on.
    {"comspec_missing", comspec_missing, 0, "C:\\TOOLS\\NOCMD.COM", "", kept_back,
     "Cannot run COMSPEC=C:\\TOOLS\\NOCMD.COM: file not found\n",
     "Held: the test did not run: the command interpreter could not be started\r\n"},
    // A re-comment that failed leaves the archive as it came: it is moved
    // with its own comment, and the log says it was not re-commented.
    {"pkzip_missing", program_missing, 12, "C:\\TOOLS\\PKZIP.EXE", "", moved_unchanged, "Bad command or file name",
     moved_line},
};

INSTANTIATE_TEST_SUITE_P(programs, faults_tools, ::testing::ValuesIn(tool_cases),
                         [](const ::testing::TestParamInfo<tool_case>& info) { return std::string(info.param.name); });

}  // namespace
