/*
 * Starts real child processes through run_host_child and compares the returned result with the
 * expected end, output and error text. Most jobs come from probe_job, which points them at one
 * helper program whose first argument picks what it does; a test then changes the job's fields
 * before running it. Tests that touch files work in a scratch folder of their own and remove it
 * last. Environment variables are set in this process, since a child's environment and program
 * search start from it.
 */
#include "platform/host_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "testing/test_support.h"

using namespace test_support;

namespace {

// The program stays first in argv and args follow it, so a test can swap the last argument through
// argv.back(). The 20 seconds only bound a run that hangs.
host_child_job probe_job(std::vector<std::string> args) {
  host_child_job job;
  job.argv = {PLATFORM_PROBE};
  job.argv.insert(job.argv.end(), args.begin(), args.end());
  job.timeout_seconds = 20;
  return job;
}

TEST(HostChild, EndsAndOutputs) {
  // exit_code is set only on a normal exit, so the signal row expects the untouched -1. With
  // host_output_merge no stderr pipe is made: descriptor 2 becomes a copy of 1, and "oops" arrives
  // in out while err stays empty.
  struct {
    const char* name;
    std::vector<std::string> args;
    host_output out_mode, err_mode;
    bool exited;
    int exit_code, signal;
    std::string out, err;
  } cases[] = {
      {"exit code", {"exit", "3"}, host_output_capture, host_output_merge, true, 3, 0, "", ""},
      {"arguments kept whole",
       {"args", "a b", "-x", ""},
       host_output_capture,
       host_output_merge,
       true,
       0,
       0,
       "[a b][-x][]\n",
       ""},
      {"stderr merged", {"err", "oops"}, host_output_capture, host_output_merge, true, 0, 0, "oops\n", ""},
      {"stderr apart", {"err", "oops"}, host_output_capture, host_output_capture, true, 0, 0, "", "oops\n"},
      {"stderr discarded", {"err", "oops"}, host_output_capture, host_output_discard, true, 0, 0, "", ""},
      {"signal", {"raise", "15"}, host_output_capture, host_output_merge, false, -1, SIGTERM, "", ""},
  };
  for (const auto& c : cases) {
    host_child_job job = probe_job(c.args);
    job.stdout_mode = c.out_mode;
    job.stderr_mode = c.err_mode;
    host_child_result r = run_host_child(job);
    EXPECT_TRUE(r.started) << c.name;
    EXPECT_EQ(c.exited, r.exited) << c.name;
    EXPECT_EQ(c.exit_code, r.exit_code) << c.name;
    EXPECT_EQ(c.signal, r.signal) << c.name;
    EXPECT_EQ(c.out, r.out) << c.name;
    EXPECT_EQ(c.err, r.err) << c.name;
    EXPECT_FALSE(r.timed_out) << c.name;
  }
}

TEST(HostChild, InputWorkingDirectoryAndEnvironment) {
  std::string scratch = make_scratch_dir("host-child");
  write_file(scratch + "/in.txt", "from a file\n");

  // The child echoes while it is still being fed, so input and output must be served in the same
  // poll loop. Writing all 300000 bytes before reading any would leave both sides blocked on full
  // pipes.
  host_child_job fed = probe_job({"cat"});
  fed.feed_stdin = true;
  fed.stdin_data = std::string(300000, 'y');  // more than a pipe holds
  EXPECT_EQ(fed.stdin_data, run_host_child(fed).out);

  // This makes 196625 bytes: three blocks of 65536 and a last one of 17. The 'q' at 70000 falls in
  // the second block, 4464 bytes in, so blocks sent in the wrong order show up although the rest
  // is all 'z'.
  std::string big(3 * 65536 + 17, 'z');
  big[70000] = 'q';
  write_file(scratch + "/big.bin", big);
  host_child_job fed_from_file = probe_job({"cat"});
  fed_from_file.feed_stdin = true;
  fed_from_file.stdin_path = scratch + "/big.bin";
  EXPECT_EQ(big, run_host_child(fed_from_file).out) << "a file fed through the pipe, block by block";

  // Without feed_stdin no pipe is made; the child opens stdin_path itself as its descriptor 0.
  host_child_job from_file = probe_job({"cat"});
  from_file.stdin_path = scratch + "/in.txt";
  EXPECT_EQ("from a file\n", run_host_child(from_file).out);
  EXPECT_EQ("", run_host_child(probe_job({"cat"})).out) << "the null device by default";

  host_child_job here = probe_job({"pwd"});
  here.cwd = scratch;
  EXPECT_EQ(scratch + "\n", run_host_child(here).out);

  setenv("HOST_CHILD_KEPT", "kept", 1);
  setenv("HOST_CHILD_GONE", "gone", 1);
  host_child_job env = probe_job({"getenv", "HOST_CHILD_GONE"});
  // An entry without "=" removes that variable from the inherited set, and one with "=" replaces
  // or adds it. Variables not mentioned pass through, as HOST_CHILD_KEPT shows.
  env.environment = {"HOST_CHILD_GONE", "HOST_CHILD_NEW=new"};
  EXPECT_EQ("(unset)\n", run_host_child(env).out);
  env.argv.back() = "HOST_CHILD_NEW";
  EXPECT_EQ("new\n", run_host_child(env).out);
  env.argv.back() = "HOST_CHILD_KEPT";
  EXPECT_EQ("kept\n", run_host_child(env).out);
  env.whole_environment = true;
  EXPECT_EQ("(unset)\n", run_host_child(env).out) << "a whole environment replaces this one";

  host_child_job to_file = probe_job({"err", "into the file"});
  to_file.stdout_mode = host_output_file;
  to_file.stderr_mode = host_output_merge;
  to_file.output_path = scratch + "/out.txt";
  // The old text is 29 bytes and the new one 14, so a file opened without truncation would keep a
  // 15-byte tail and fail the comparison.
  write_file(to_file.output_path, "old contents that are longer\n");
  EXPECT_TRUE(host_child_passed(run_host_child(to_file)));
  EXPECT_EQ("into the file\n", read_file(to_file.output_path));
  remove_tree(scratch);
}

TEST(HostChild, StartFailuresSayWhy) {
  // The child reports a stage and an errno through the status pipe, and the stage picks the
  // suffix: 1 adds the working directory, 2 the input, 3 nothing. An empty argv is refused before
  // any process is made.
  struct {
    const char* name;
    host_child_job job;
    std::string error;
  } cases[] = {
      {"no program", host_child_job{}, "no program given"},
      {"missing program",
       [] {
         host_child_job j;
         j.argv = {"/nonexistent/tool"};
         return j;
       }(),
       "No such file or directory"},
      {"missing on PATH",
       [] {
         host_child_job j;
         j.argv = {"vorkelt-no-such-tool"};
         return j;
       }(),
       "No such file or directory"},
      {"bad working directory",
       [] {
         host_child_job j = probe_job({"pwd"});
         j.cwd = "/nonexistent";
         return j;
       }(),
       "No such file or directory (working directory /nonexistent)"},
      {"bad input",
       [] {
         host_child_job j = probe_job({"cat"});
         j.stdin_path = "/nonexistent";
         return j;
       }(),
       "No such file or directory (input /nonexistent)"},
  };
  for (const auto& c : cases) {
    host_child_result r = run_host_child(c.job);
    EXPECT_FALSE(r.started) << c.name;
    EXPECT_EQ(c.error, r.error) << c.name;
    EXPECT_EQ("could not be run: " + c.error, describe_host_child_end(r, 60)) << c.name;
  }
}

// A file the kernel cannot run fails to start, by path and on PATH; it is
// never handed to a shell.
TEST(HostChild, AFileThatIsNoProgramIsNotStarted) {
  std::string scratch = make_scratch_dir("host-child-noexec");
  write_file(scratch + "/TOOL.EXE", "MZ a DOS program\n");
  // The execute bits matter: without them execve would fail with EACCES and the format of the file
  // would never be looked at.
  chmod((scratch + "/TOOL.EXE").c_str(), 0755);
  host_child_job by_path;
  by_path.argv = {scratch + "/TOOL.EXE"};
  host_child_result r = run_host_child(by_path);
  EXPECT_FALSE(r.started) << r.out;
  EXPECT_EQ("Exec format error", r.error);

  const char* old_path = getenv("PATH");
  // The value is copied because a later setenv may invalidate the pointer getenv returned.
  std::string kept = old_path != nullptr ? old_path : "";
  // PATH is changed in this process because the search reads it with getenv, not from the job's
  // environment. The missing first folder is skipped; the format error in the second ends the
  // search with its errno kept.
  setenv("PATH", ("/nonexistent:" + scratch).c_str(), 1);
  host_child_job on_path;
  on_path.argv = {"TOOL.EXE"};
  r = run_host_child(on_path);
  if (old_path != nullptr)
    setenv("PATH", kept.c_str(), 1);
  else
    unsetenv("PATH");
  EXPECT_FALSE(r.started) << r.out;
  EXPECT_EQ("Exec format error", r.error);
  remove_tree(scratch);
}

TEST(HostChild, LimitsHoldAgainstHangsFloodsAndLeftovers) {
  host_child_job hang = probe_job({"hang"});
  hang.timeout_seconds = 1;
  host_child_result r = run_host_child(hang);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(host_child_passed(r));
  EXPECT_EQ("did not end within 1 seconds and was stopped", describe_host_child_end(r, 1));

  host_child_job flood = probe_job({"spew", "5000000"});
  // Only the first 1000 bytes are kept, but reading goes on to the end of the output.
  flood.capture_limit = 1000;
  r = run_host_child(flood);
  EXPECT_TRUE(host_child_passed(r)) << "the rest is drained, so the writer never blocks";
  EXPECT_EQ(1000u, r.out.size());

  // A descendant left holding the output pipe goes with the group, so the
  // run ends at once rather than at the limit.
  host_child_job leaves = probe_job({"leave-behind"});
  leaves.timeout_seconds = 30;
  r = run_host_child(leaves);
  EXPECT_TRUE(host_child_passed(r));
  // Once the leader is seen to end, draining may go on for up to two seconds without setting
  // timed_out.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ("left\n", r.out);
  EXPECT_EQ("exit 0", describe_host_child_end(r, 30));
}

// A decoder fooled by its input stops where the bounds say, however it
// spreads what it writes; within them it runs as before.
TEST(HostChild, WriteBoundsStopTheChild) {
  // A limit of 0 switches that bound off. In the first row three files of 100000 bytes make
  // 300000, under both the 200000 per file and the 400000 for the folder.
  struct {
    const char* name;
    std::vector<std::string> args;
    uint64_t file_limit, watch_limit, output_limit;
    bool passes, wrote_too_much, output_too_long;
    uint64_t most_written;  // the folder never holds more
  } cases[] = {
      {"within every bound", {"write-files", "3", "100000"}, 200000, 400000, 0, true, false, false, 300000},
      {"one file past its limit", {"write-files", "1", "50000000"}, 100000, 0, 0, false, true, false, 100000},
      // 1.2 GB asked for; what gets written past the bound is what the
      // child writes in a tick of the watch, far below that.
      {"many files, each within its limit",
       {"write-files", "20000", "60000"},
       100000,
       1000000,
       0,
       false,
       true,
       false,
       300000000},
      {"a file exactly at the limit ends the run like a cut write",
       {"write-files", "1", "100000"},
       100000,
       0,
       0,
       false,
       true,
       false,
       100000},
      {"output past its limit", {"spew", "50000000"}, 0, 0, 100000, false, false, true, 0},
  };
  for (const auto& c : cases) {
    std::string scratch = make_scratch_dir("host-child-bounds");
    host_child_job job = probe_job(c.args);
    job.cwd = scratch;
    job.file_size_limit = c.file_limit;
    // A file limit alone needs the folder too: a child whose write was cut may still exit by
    // itself, and only a file found at the limit size tells.
    if (c.watch_limit > 0 || c.file_limit > 0) job.watch_folder = scratch;
    job.watch_limit = c.watch_limit;
    job.output_limit = c.output_limit;
    // Bytes are counted even when none are kept, so output_limit works with a capture_limit of 0.
    job.capture_limit = 0;
    host_child_result r = run_host_child(job);
    EXPECT_EQ(c.passes, host_child_passed(r)) << c.name;
    EXPECT_EQ(c.wrote_too_much, r.wrote_too_much) << c.name;
    EXPECT_EQ(c.output_too_long, r.output_too_long) << c.name;
    EXPECT_FALSE(r.timed_out) << c.name;
    if (c.output_too_long) {
      // The count is checked after a read of at most 8192 bytes, so it passes the limit a little
      // before the kill.
      EXPECT_GT(r.out_bytes, c.output_limit) << c.name;
      EXPECT_LT(r.out_bytes, 50000000u) << c.name << ": stopped, not drained to the end";
      EXPECT_EQ("", r.out) << c.name << ": counted, not kept";
      EXPECT_EQ("printed more than it may and was stopped", describe_host_child_end(r, 20)) << c.name;
    }
    uint64_t total = 0;
    for (const std::string& name : list_folder(scratch)) {
      struct stat st;
      ASSERT_EQ(0, stat((scratch + "/" + name).c_str(), &st));
      // The kernel enforces the file limit, so it holds exactly. The folder's total is only
      // checked between polls and can overshoot, hence the far larger most_written in that row.
      if (c.file_limit > 0) {
        EXPECT_LE(static_cast<uint64_t>(st.st_size), c.file_limit) << c.name << " " << name;
      }
      total += static_cast<uint64_t>(st.st_size);
    }
    EXPECT_LE(total, c.most_written) << c.name;
    // This reason is chosen ahead of the exit code, so the text is the same whether the child was
    // killed or exited after a cut write.
    if (c.wrote_too_much) {
      EXPECT_EQ("wrote more than it may and was stopped", describe_host_child_end(r, 20)) << c.name;
    }
    remove_tree(scratch);
  }
}

}  // namespace
