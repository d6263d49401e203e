/*
 * Checks from outside how a program is started and its result handed back: the built probe runs as
 * a child with a scratch drive as C, calls run_program there and prints a result line after
 * whatever the started program wrote. In the first test that program is a copy of the same probe
 * in its echo role, so the bracketed arguments show what arrived after the cuts. The second test
 * names programs that are not there.
 */
#include "screener/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "screener/run_test_drive.h"

using namespace test_support;

namespace {

// Puts a copy of the probe at the given place of the drive, executable.
void install_probe(const child_drive& drive, const std::string& relative) {
  write_file(drive.at(relative), read_file(probe_program()));
  ASSERT_EQ(0, chmod(drive.at(relative).c_str(), 0755));
}

TEST(run_program, passes_79_characters_of_path_and_126_of_tail) {
  child_drive drive("run-program");
  std::string host_dirs;
  std::string dos_path = "C:\\";
  // The 3 characters of the drive root, 8 directories of 9 and the 4 of ECHO make 79, so the next
  // character is already cut.
  for (int n = 0; n < 8; ++n) {
    host_dirs += "D1234567/";
    dos_path += "D1234567\\";
  }
  install_probe(drive, host_dirs + "ECHO");
  dos_path += "ECHO";
  ASSERT_EQ(79u, dos_path.size());

  // With the 5 characters of "echo " this fills the tail to exactly 126.
  std::string word(121, 'w');
  std::string tail = "echo " + word;
  ASSERT_EQ(126u, tail.size());

  struct case_row {
    const char* name;
    std::string path;
    std::string tail;
    std::string expected_output;
  } rows[] = {
      {"within the bounds", dos_path, " echo a  b\tc ", "[a]\n[b]\n[c]\n"},
      {"path beyond 79", dos_path + "X.EXE", "echo a", "[a]\n"},
      {"tail beyond 126", dos_path, tail + "CUT AWAY", "[" + word + "]\n"},
  };
  for (const auto& row : rows) {
    child_result r = run_child(drive.options({probe_program(), "program", row.path, row.tail}));
    ASSERT_EQ(0, r.exit_code) << row.name << "\n" << r.out << r.err;
    // The 7 is the exit code of the echo role; a longer path passed on uncut would name no program
    // and give another result.
    EXPECT_EQ(row.expected_output + "result=7\n", without_cr(r.out)) << row.name;
  }
}

// DOS error 2 is a file not found and 3 a path not found, so a missing directory is told apart
// from a missing program.
TEST(run_program, program_that_cannot_start_gives_a_failed_result) {
  child_drive drive("run-missing");
  struct case_row {
    const char* path;
    const char* result;
  } rows[] = {
      {"C:\\PKUNZIP.EXE", "result=2\n"},
      {"C:\\NONE\\PKUNZIP.EXE", "result=3\n"},
  };
  for (const auto& row : rows) {
    child_result r = run_child(drive.options({probe_program(), "program", row.path, " -t X"}));
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    // Kind 0 with the DOS error as exit code: never a passed run.
    EXPECT_NE(std::string::npos, r.out.find(row.path)) << r.out;
    EXPECT_NE(std::string::npos, without_cr(r.out).find(row.result)) << r.out;
  }
}

}  // namespace
