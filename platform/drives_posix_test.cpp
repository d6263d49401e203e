/*
 * Runs the drive functions against two real scratch directories mapped as C and D, and compares
 * the DOS view with the host's own. The fixture sets the map, moves to a work directory and calls
 * start_drives, in that order, because the start reads both. Environment, working directory, drive
 * table and override belong to the whole process, so each test sets the drives up again and the
 * teardown resets the override and leaves the scratch directories.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_error.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// Asks the host rather than the table, so a test can see when the two disagree.
std::string host_cwd() {
  char* cwd = getcwd(nullptr, 0);
  std::string text = cwd ? cwd : "";
  free(cwd);
  return text;
}

std::string current(int drive) {
  short_string<255> dir;
  get_current_dir(drive, dir);
  return dir.c_str();
}

// C holds a directory BBS with Files inside and a plain file, D a directory Sub. Tests start on
// drive C at its root.
class drives_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("drives");
  std::string d = make_scratch_dir("drives");
  void SetUp() override {
    std::filesystem::create_directories(c + "/BBS/Files");
    std::filesystem::create_directories(d + "/Sub");
    std::ofstream(c + "/afile") << "x";
    use_drives("C=" + c + ";D=" + d, c);
  }
  void TearDown() override {
    // The override is process-wide and would otherwise reach the next test.
    set_disk_free_override(-1);
    // Leaves the scratch directories before they are deleted, so the process does not stand in a
    // removed directory.
    ASSERT_EQ(0, chdir("/"));
    std::filesystem::permissions(c + "/BBS", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(c);
    std::filesystem::remove_all(d);
  }
  static void use_drives(const std::string& map, const std::string& work) {
    setenv("VORKELT_DRIVES", map.c_str(), 1);
    ASSERT_EQ(0, chdir(work.c_str()));
    start_drives();
  }
};

TEST_F(drives_test, start_takes_the_longest_prefix_of_the_working_directory) {
  // Both roots lie above the working directory. E's is longer by "/BBS", so E becomes current with
  // only "Files" left, and C stays at its root.
  use_drives("C=" + c + ";E=" + c + "/BBS", c + "/BBS/Files");
  EXPECT_EQ(5, current_drive());
  EXPECT_EQ("E:\\Files", current(5));
  EXPECT_EQ("C:\\", current(3));
  EXPECT_EQ("E:\\Files", current(0));
  EXPECT_TRUE(drive_exists(3));
  EXPECT_FALSE(drive_exists(4));
  EXPECT_EQ("", current(4));

  // A lower-case letter and a trailing ";" are accepted, and the drive E of the map above is gone
  // after the restart.
  use_drives("c=" + c + ";", c + "/BBS");
  EXPECT_EQ(3, current_drive());
  EXPECT_EQ("C:\\BBS", current(3));
}

TEST_F(drives_test, unset_map_means_c_at_the_host_root) {
  unsetenv("VORKELT_DRIVES");
  ASSERT_EQ(0, chdir(c.c_str()));
  start_drives();
  EXPECT_EQ(3, current_drive());
  // With C at the host root the DOS form is the whole host path with its slashes turned round.
  std::string expected = "C:" + c;
  for (char& ch : expected)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(expected, current(3));
}

TEST_F(drives_test, change_dir_moves_the_host_working_directory) {
  // The name is found whatever its case, and the DOS form then shows the case stored on the host.
  EXPECT_EQ(0, change_dir("bbs"));
  EXPECT_EQ("C:\\BBS", current(3));
  EXPECT_EQ(c + "/BBS", host_cwd());
  EXPECT_EQ(0, change_dir(""));  // nothing happens
  EXPECT_EQ(c + "/BBS", host_cwd());
  EXPECT_EQ(0, change_dir("FILES"));
  EXPECT_EQ("C:\\BBS\\Files", current(3));
  EXPECT_EQ(0, change_dir(".."));
  EXPECT_EQ(0, change_dir("d:\\sub"));  // a drive letter switches the drive too
  EXPECT_EQ(4, current_drive());
  EXPECT_EQ("D:\\Sub", current(4));
  EXPECT_EQ(d + "/Sub", host_cwd());
  EXPECT_EQ(0, change_dir("C:"));  // back to C:, where it was
  EXPECT_EQ(3, current_drive());
  EXPECT_EQ(c + "/BBS", host_cwd());
  // Leaving D did not reset its directory, which is why select_drive below lands in Sub again.
  EXPECT_EQ("D:\\Sub", current(4));
  EXPECT_EQ(0, select_drive(4));
  EXPECT_EQ(d + "/Sub", host_cwd());
  EXPECT_EQ(dos_path_not_found, select_drive(5));
  EXPECT_EQ(4, current_drive());
}

TEST_F(drives_test, change_dir_failures_change_nothing) {
  ASSERT_EQ(0, change_dir("\\BBS"));
  // Covers a missing name, a file in place of a directory, a letter not mapped, a drive that is no
  // letter, a wildcard, and a file used as a parent.
  const char* failing[] = {"\\nothing", "\\afile", "E:", "E:\\", "1:\\", "\\BBS\\Fi*les", "..\\afile\\."};
  for (const char* name : failing) {
    EXPECT_EQ(dos_path_not_found, change_dir(name)) << name;
    EXPECT_EQ(3, current_drive()) << name;
    EXPECT_EQ("C:\\BBS", current(3)) << name;
    EXPECT_EQ(c + "/BBS", host_cwd()) << name;
  }
  // The name is cut to 127 characters: past the cut the path is not seen.
  std::string name = "\\BBS\\" + std::string(122, '\\') + "nothing";
  // "\BBS\" is 5 characters and the 122 backslashes fill the name up to 127, so "nothing" falls
  // off and the rest still names BBS.
  EXPECT_EQ(0, change_dir(name.c_str()));
}

TEST_F(drives_test, make_and_remove_directories) {
  EXPECT_EQ(0, make_dir("\\BBS\\Work"));
  EXPECT_TRUE(std::filesystem::is_directory(c + "/BBS/Work"));
  struct stat st;
  ASSERT_EQ(0, stat((c + "/BBS/Work").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777) << "the work and spares directories are the screener's alone";
  EXPECT_EQ(dos_access_denied, make_dir("\\bbs\\work"));  // exists, in another case
  EXPECT_EQ(dos_access_denied, make_dir("afile"));
  // The link leads to a directory on D, which must stay empty after the refused call.
  ASSERT_EQ(0, symlink((d + "/Sub").c_str(), (c + "/LINK").c_str()));
  EXPECT_EQ(dos_access_denied, make_dir("LINK"));  // the link is not followed
  EXPECT_TRUE(std::filesystem::is_empty(d + "/Sub"));
  EXPECT_EQ(dos_path_not_found, make_dir("\\nothing\\Work"));
  EXPECT_EQ(dos_path_not_found, make_dir("\\BBS\\W*K"));

  std::ofstream(c + "/BBS/Work/.hidden") << "x";
  EXPECT_EQ(dos_access_denied, remove_dir("\\BBS\\WORK"));  // a hidden file still counts
  std::filesystem::remove(c + "/BBS/Work/.hidden");
  EXPECT_EQ(0, remove_dir("\\BBS\\WORK"));
  EXPECT_FALSE(std::filesystem::exists(c + "/BBS/Work"));
  EXPECT_EQ(dos_path_not_found, remove_dir("\\BBS\\WORK"));
  EXPECT_EQ(dos_path_not_found, remove_dir("afile"));

  ASSERT_EQ(0, change_dir("\\BBS\\Files"));
  EXPECT_EQ(dos_access_denied, remove_dir("\\BBS\\FILES"));  // the current directory
  // C's current directory is BBS\Files at this point, so the root is not refused for being
  // current.
  EXPECT_EQ(dos_access_denied, remove_dir("\\"));
  // Steps out of Files first, so that the refusal below comes from the read-only mode and the
  // final removal can succeed.
  ASSERT_EQ(0, change_dir("\\"));
  chmod((c + "/BBS/Files").c_str(), 0555);  // read-only: refused by the layer, root too
  EXPECT_EQ(dos_access_denied, remove_dir("\\BBS\\FILES"));
  chmod((c + "/BBS/Files").c_str(), 0755);
  EXPECT_EQ(0, remove_dir("\\BBS\\FILES"));
}

TEST_F(drives_test, disk_free) {
  long free_c = disk_free(3);
  EXPECT_GE(free_c, 0);
  EXPECT_LE(free_c, 2147483647L);
  // Takes numbers outside 1 to 26 on both sides, and letters inside the range that the map does
  // not list.
  for (int drive : {0, -1, 1, 5, 26, 27}) EXPECT_EQ(-1, disk_free(drive)) << drive;
  set_disk_free_override(1234);
  EXPECT_EQ(1234, disk_free(3));
  EXPECT_EQ(1234, disk_free(4));
  EXPECT_EQ(-1, disk_free(5));
  // Zero is a real override, a full disk; only a negative value switches it off.
  set_disk_free_override(0);
  EXPECT_EQ(0, disk_free(3));
  set_disk_free_override(-1);
  // Other programs may change the free space between the two calls, so only its being above zero
  // is compared.
  EXPECT_EQ(free_c > 0, disk_free(3) > 0);
}

using drives_death_test = drives_test;

// EXPECT_EXIT runs the start in a child process, so neither the exit nor a half-filled table
// reaches this one. The row with "c=/" shows that a letter repeated in the other case is a
// duplicate.
TEST_F(drives_death_test, malformed_maps_stop_at_start) {
  struct {
    std::string map;
    std::string bad_entry;
  } cases[] = {
      {"C", "C"},
      {"C=", "C="},
      {"C=relative/dir", "C=relative/dir"},
      {"1=/", "1=/"},
      {"CD=/", "CD=/"},
      {"C=" + c + ";c=/", "c=/"},
      {"C=" + c + ";D=/no/such/dir", "D=/no/such/dir"},
      {"C=" + c + "/afile", "C=" + c + "/afile"},
  };
  for (const auto& t : cases) {
    setenv("VORKELT_DRIVES", t.map.c_str(), 1);
    EXPECT_EXIT(start_drives(), ::testing::ExitedWithCode(1), "VORKELT_DRIVES.*\"" + t.bad_entry + "\"") << t.map;
  }
}

TEST_F(drives_death_test, working_directory_must_have_a_dos_name) {
  // Only D is mapped while the process stands in C's scratch directory, so no root is a prefix.
  setenv("VORKELT_DRIVES", ("D=" + d).c_str(), 1);
  ASSERT_EQ(0, chdir(c.c_str()));
  EXPECT_EXIT(start_drives(), ::testing::ExitedWithCode(1), "working directory " + c + " is under no drive");

  const char* bad_names[] = {"my dir", "trailing.", "a+b", "semi;colon"};
  setenv("VORKELT_DRIVES", ("C=" + c).c_str(), 1);
  for (const char* name : bad_names) {
    std::filesystem::create_directories(c + "/" + name);
    ASSERT_EQ(0, chdir((c + "/" + name).c_str()));
    // The expected text is a regular expression, so the plus in "a+b" has to be escaped to match
    // itself.
    EXPECT_EXIT(start_drives(), ::testing::ExitedWithCode(1),
                "working directory .*" + std::string(name == std::string("a+b") ? "a\\+b" : name))
        << name;
  }
  // Too long to be changed back into.
  std::string deep = c + "/" + std::string(60, 'a') + "/" + std::string(70, 'b');
  // The DOS form has 3 + 60 + 1 + 70 = 134 characters, over the bound of 127, though each
  // component is legal.
  std::filesystem::create_directories(deep);
  ASSERT_EQ(0, chdir(deep.c_str()));
  EXPECT_EXIT(start_drives(), ::testing::ExitedWithCode(1), "working directory");
}

}  // namespace
