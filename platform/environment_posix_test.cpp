/*
 * Runs a probe program as a child with a chosen environment and compares what it prints, so the
 * variables under test are the child's and not those of the test process.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

using namespace test_support;

namespace {

TEST(ReadEnvironment, PathAndComspecInDosForm) {
  std::string drive = make_scratch_dir("environment");
  std::string probe_folder = PLATFORM_PROBE;
  // The default interpreter is looked for beside the running probe, so mapping F to this folder
  // gives it a DOS name.
  probe_folder = probe_folder.substr(0, probe_folder.rfind('/'));
  struct {
    std::vector<std::string> env;
    const char* name;
    // The digit is 0 only for an unset variable other than COMSPEC; the brackets hold the value.
    // In the first PATH, "relative" and the empty entry lack a leading slash and drop out.
    std::string expected;
  } cases[] = {
      {{"PATH=" + drive + "/bin:/nowhere/else:relative::" + drive + "/Tools/"}, "PATH", "1[D:\\bin;D:\\Tools]"},
      {{"PATH=" + drive}, "PATH", "1[D:\\]"},
      {{"PATH=/usr/bin"}, "PATH", "1[]"},
      {{"COMSPEC=" + drive + "/cmd/vc"}, "COMSPEC", "1[D:\\cmd\\vc]"},
      {{"COMSPEC=E:\\COMMAND.COM"}, "COMSPEC", "1[E:\\COMMAND.COM]"},
      // Under no drive: empty, and the layer starts that host path itself.
      {{"COMSPEC=/usr/bin/env"}, "COMSPEC", "1[]"},
      {{"COMSPEC", "VORKELT_DRIVES=D=" + drive + ";F=" + probe_folder}, "COMSPEC", "1[F:\\vorkelt-command]"},
      {{"COMSPEC"}, "COMSPEC", "1[]"},  // the folder of the program is under no drive
      {{"VORKELT_SOMETHING=" + std::string(300, 'v')}, "VORKELT_SOMETHING", "1[" + std::string(255, 'v') + "]"},
      {{"VORKELT_SOMETHING"}, "VORKELT_SOMETHING", "0[]"},
  };
  for (const auto& c : cases) {
    child_options o;
    o.argv = {PLATFORM_PROBE, "env", c.name};
    o.env = {"VORKELT_DRIVES=D=" + drive};
    // Added after the default map, so that a case's own VORKELT_DRIVES replaces it.
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());
    o.cwd = drive;
    child_result r = run_child(o);
    EXPECT_EQ(0, r.exit_code) << c.env[0] << r.err;
    EXPECT_EQ(c.expected + "\n", r.out) << c.env[0];
  }
  remove_tree(drive);
}

TEST(ExecutableFolder, IsTheFolderOfTheRunningProgram) {
  child_options o;
  o.argv = {PLATFORM_PROBE, "folder"};
  child_result r = run_child(o);
  std::string expected = PLATFORM_PROBE;
  // The last slash goes too: command_interpreter_host_path adds its own.
  EXPECT_EQ(expected.substr(0, expected.rfind('/')) + "\n", r.out);
}

}  // namespace
