/*
 * Checks which directory entries count as unshown archives, and how their names are escaped and
 * cut to the bound. Each test fills an UPLOAD directory on a scratch drive C through host calls,
 * then look() runs the search by DOS path with the six archive types.
 */
#include "platform/unshown_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

const char* const archive_types[] = {".zip", ".lzh", ".arc", ".pak", ".arj", ".sdn"};

class unshown_files_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("unshown");
  void SetUp() override {
    mkdir((c + "/UPLOAD").c_str(), 0755);
    setenv("VORKELT_DRIVES", ("C=" + c).c_str(), 1);
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    // The tree is removed only once the process has left it.
    if (chdir("/") == 0) remove_tree(c);
  }
  unshown_files look() {
    unshown_files found;
    EXPECT_EQ(dos_ok, find_unshown_files("C:\\UPLOAD", archive_types, 6, found));
    return found;
  }
};

TEST_F(unshown_files_test, CountsTheArchivesTheSearchCannotShow) {
  struct {
    const char* name;
    bool counted;
  } cases[] = {
      {"GOOD.ZIP", false},         // the search shows it
      {"good2.arj", false},        // so too in host case
      {"My Game.zip", true},       // a blank
      {"verylongname.lzh", true},  // a base of twelve
      {"two.dots.ARC", true},      // two dots, any case of extension
      {".hidden.pak", true},       // a leading dot
      {"semi;colon.sdn", true},    // an illegal character
      {"trailing.zip. ", true},    // trailing dot and blank are ignored for the type
      {"long-name.txt", false},    // not an archive type
      {"long-name.zipx", false},  {"zip", false},
  };
  for (const auto& x : cases) write_file(c + "/UPLOAD/" + x.name, "upload");
  mkdir((c + "/UPLOAD/a folder.zip").c_str(), 0755);  // no file
  // The link's own name would qualify, but it is not a regular file, so it must not be counted.
  ASSERT_EQ(0, symlink("GOOD.ZIP", (c + "/UPLOAD/a link.zip").c_str()));
  unshown_files found = look();
  int expected = 0;
  for (const auto& x : cases) {
    expected += x.counted;
    // Searching with the quotes included keeps "zip" from matching inside a longer name.
    EXPECT_EQ(x.counted, std::string(found.names.c_str()).find(std::string("\"") + x.name + "\"") != std::string::npos)
        << x.name << ": " << found.names.c_str();
  }
  EXPECT_EQ(expected, found.count);
  // Six names qualify, and with quotes and separators they take 100 characters. That is under the
  // bound of 160, so all are named.
  EXPECT_EQ(expected, found.named);
  // Byte order.
  EXPECT_EQ(0u, std::string(found.names.c_str()).find("\".hidden.pak\", \"My Game.zip\"")) << found.names.c_str();
}

TEST_F(unshown_files_test, NamesAreEscapedAndBounded) {
  write_file(c + "/UPLOAD/esc\x1b[2J\".zip", "");
  write_file(c + "/UPLOAD/back\\slash.arj", "");
  unshown_files found = look();
  EXPECT_EQ(2, found.count);
  EXPECT_STREQ("\"back\\x5Cslash.arj\", \"esc\\x1B[2J\\x22.zip\"", found.names.c_str());

  // Each name is 26 characters, 28 in quotes and 30 with a separator. Five take 148 and a sixth
  // would need 178, so five are named while all 42 files are counted.
  for (int i = 0; i < 40; ++i) write_file(c + "/UPLOAD/a long upload name " + std::to_string(100 + i) + ".zip", "");
  found = look();
  EXPECT_EQ(42, found.count);
  EXPECT_GT(found.named, 0);
  EXPECT_LT(found.named, found.count);
  EXPECT_LE(found.names.length, unshown_names_bound);
}

TEST_F(unshown_files_test, NoneAndNoDirectory) {
  write_file(c + "/UPLOAD/FOO.ZIP", "");
  unshown_files found = look();
  EXPECT_EQ(0, found.count);
  EXPECT_EQ(0, found.names.length);
  EXPECT_EQ(dos_path_not_found, find_unshown_files("C:\\NOWHERE", archive_types, 6, found));
  EXPECT_EQ(0, found.count);
}

}  // namespace
