// The stand-ins' tool runner, on real child processes.
#include "tools/standin/tool_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/standin/standin_test_support.h"

namespace {

using namespace standin;
using namespace test_support;

// Each case starts from a fresh job, so a stdin_path or cwd set for one does not carry over into
// the next.
TEST(ChildRunner, ExitCodesInputOutputAndFolder) {
  std::string dir = make_scratch_dir("child");
  write_file(dir + "/in.txt", "from a file\n");
  host_child_job job;
  job.argv = {"cat"};
  job.stdin_path = dir + "/in.txt";
  host_child_result r = run_tool_child(job);
  EXPECT_TRUE(host_child_passed(r));
  EXPECT_EQ("from a file\n", r.out);

  job = host_child_job();
  job.argv = {"cat"};  // the null device: ends at once instead of waiting
  r = run_tool_child(job);
  EXPECT_TRUE(host_child_passed(r));
  EXPECT_EQ("", r.out);

  job = host_child_job();
  job.argv = {"pwd"};
  job.cwd = dir;
  EXPECT_EQ(dir + "\n", run_tool_child(job).out);

  // A tool that fails by itself still counts as started and exited; the exit code tells the
  // failure, and its message goes to err, not out.
  job = host_child_job();
  job.argv = {"ls", "/no/such/path"};
  job.stderr_mode = host_output_capture;
  r = run_tool_child(job);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(0, r.exit_code);
  EXPECT_EQ("", r.out);
  EXPECT_NE("", r.err);

  job = host_child_job();
  job.argv = {"vorkelt-no-such-tool"};
  r = run_tool_child(job);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(host_child_passed(r));

  // pwd exists, yet a missing working folder is also reported as a child that never started.
  job = host_child_job();
  job.argv = {"pwd"};
  job.cwd = dir + "/missing";
  EXPECT_FALSE(run_tool_child(job).started);
  remove_tree(dir);
}

TEST(ChildRunner, EnvironmentIsCleanedAndThereIsNoTerminal) {
  // The child inherits this process's environment, so setting the variables here plays the part of
  // the operator's shell. VORKELT_KEPT shows that the rest is passed on and not emptied along with
  // them.
  for (const char* name : {"UNZIP", "UNZIPOPT", "ZIP", "ZIPOPT", "ARJ_SW", "ARCTEMP", "TMPDIR"}) setenv(name, "-x", 1);
  setenv("VORKELT_KEPT", "yes", 1);
  host_child_job job;
  job.argv = {"env"};
  host_child_result r = run_tool_child(job);
  // The newline in front ties the match to the start of a line, so "ZIP=" is not found inside a
  // longer name such as "GZIP=".
  for (const char* name : {"UNZIP=", "UNZIPOPT=", "ZIP=", "ZIPOPT=", "ARJ_SW=", "ARCTEMP=", "TMPDIR="})
    EXPECT_EQ(std::string::npos, r.out.find(std::string("\n") + name)) << name;
  EXPECT_NE(std::string::npos, r.out.find("VORKELT_KEPT=yes"));
  for (const char* name : {"UNZIP", "UNZIPOPT", "ZIP", "ZIPOPT", "ARJ_SW", "ARCTEMP", "TMPDIR"}) unsetenv(name);
  job.argv = {"tty"};
  r = run_tool_child(job);
  EXPECT_NE(0, r.exit_code);  // "not a tty": stdin is the null device
}

// The child would sleep for 60 seconds against a limit of 1. A timeout leaves started true, which
// tells it apart from a tool that could not be run.
TEST(ChildRunner, TimeLimitStopsTheChild) {
  host_child_job job;
  job.argv = {"sleep", "60"};
  host_child_result r = run_tool_child(job, 1);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(host_child_passed(r));
  EXPECT_NE(std::string::npos, r.error.find("did not end within 1 seconds"));
}

// Of the 3000000 bytes head writes, 1048576 (1024 * 1024) are kept; the surplus is dropped without
// making the run count as failed.
TEST(ChildRunner, OutputFloodIsCapped) {
  host_child_job job;
  job.argv = {"head", "-c", "3000000", "/dev/zero"};
  host_child_result r = run_tool_child(job);
  EXPECT_TRUE(host_child_passed(r));
  EXPECT_EQ(1048576u, r.out.size());
}

}  // namespace
