/*
 * Checks the mapping from errno, the text and exit code of a runtime error stop, and the table
 * that numbers source files. Calls that end the process run in a forked child, whose output and
 * exit code are then compared.
 */
#include "platform/dos_error.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/started_child.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// EIO, EXDEV and ENOSPC have no case of their own and stand for the default, 5.
TEST(dos_error, from_errno) {
  struct {
    int host;
    int dos;
  } cases[] = {
      {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},  {EPERM, 5},   {EROFS, 5}, {EISDIR, 5}, {ENOTEMPTY, 5},
      {EEXIST, 5}, {ENOENT, 2}, {ENOTDIR, 3}, {EBADF, 103}, {EIO, 5},   {EXDEV, 5},  {ENOSPC, 5},
  };
  for (const auto& t : cases) EXPECT_EQ(t.dos, dos_error_from_errno(t.host)) << strerror(t.host);
}

TEST(dos_error, io_failure_stop_names_the_place) {
  struct {
    int error;
    const char* file;
    int line;
    const char* expected;
  } cases[] = {
      {5, "/src/platform/dos_error.cpp", 0x4F, "Runtime error 005 at 0001:004F.\n"},
      {101, "screener/log_entry.cpp", 300, "Runtime error 101 at 0019:012C.\n"},
      {2, "text_file_posix.cpp", 65535, "Runtime error 002 at 0006:FFFF.\n"},
      {103, "/a/b/read_configuration.cpp", 10, "Runtime error 103 at 0014:000A.\n"},
  };
  for (const auto& t : cases) {
    forked_result o = run_forked([&] { io_failure_stop_at(t.error, t.file, t.line); });
    EXPECT_EQ(t.expected, o.out) << t.file;
    EXPECT_EQ(t.error, o.exit_code) << t.file;
  }
  // clang-format off
  const int here = __LINE__; forked_result o = run_forked([] { io_failure_stop(3); });
  // clang-format on
  char expected[64];
  // This file is not in the table, so its number is a hash, computed here instead of written out.
  snprintf(expected, sizeof expected, "Runtime error 003 at %04X:%04X.\n", source_file_number(__FILE__), here);
  EXPECT_EQ(expected, o.out);
  EXPECT_EQ(3, o.exit_code);
}

TEST(dos_error, unknown_files_get_a_stable_number_outside_the_table) {
  unsigned a = source_file_number("/x/some_new_file.cpp");
  EXPECT_EQ(a, source_file_number("some_new_file.cpp"));
  EXPECT_LE(a, 0xFFFFu);
  unsigned number = 0;
  const char* path = nullptr;
  for (int i = 0; source_file_table_entry(i, number, path); ++i) EXPECT_GT(a, number) << path;
  // Holds for this pair; a 16-bit hash cannot promise it for any two names.
  EXPECT_NE(a, source_file_number("another_new_file.cpp"));
  EXPECT_EQ(1u, source_file_number("dos_error.cpp"));
}

// A place must lead to a file of this tree: every entry names one that
// exists, and no two entries share a base name (places are found by it).
TEST(dos_error, the_place_table_names_real_files_once_each) {
  unsigned number = 0, previous = 0;
  const char* path = nullptr;
  std::set<std::string> names;
  for (int i = 0; source_file_table_entry(i, number, path); ++i) {
    EXPECT_TRUE(path_exists(source_path(path))) << path;
    // Numbers must rise strictly, which also rules out duplicates; gaps are allowed, as from 14 to
    // 16.
    EXPECT_GT(number, previous) << path;
    previous = number;
    std::string name = path;
    EXPECT_TRUE(names.insert(name.substr(name.rfind('/') + 1)).second) << path;
    EXPECT_EQ(number, source_file_number(path)) << path;
  }
  // Without this, a table that ended at once would pass with nothing checked.
  EXPECT_GT(names.size(), 20u);
}

// The process ends through _exit, which does not flush stdio, so the text arrives only because
// end_process flushes first. 255 is the largest code an exit status can carry.
TEST(dos_error, end_process_exits_with_the_code) {
  for (int code : {0, 1, 7, 255}) {
    forked_result o = run_forked([code] {
      printf("buffered");  // what stdio still holds is written before the end
      end_process(code);
    });
    EXPECT_EQ(code, o.exit_code);
    EXPECT_EQ("buffered", o.out);
  }
}

}  // namespace
