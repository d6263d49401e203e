/*
 * Tests how DOS paths are turned into host paths and back, against real files in scratch
 * directories. The fixture builds a small tree, maps it as drive C beside an empty D, and rebuilds
 * the drive table; the tests then call the resolver and compare error codes and host paths.
 * Environment variable, working directory and drive table belong to the whole process, so a test
 * depends on SetUp having set them again, and a test that needs another map calls use_drives
 * itself before resolving anything.
 */
#include "platform/host_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// The temporary stream is closed at the end of the statement, so the content is written out before
// the next step looks at the file.
void make_file(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }

// C: and D: on fresh host directories, C: current at its root.
class host_path_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("host-path");
  std::string d = make_scratch_dir("host-path");
  // foo.zip and FOO.ZIP must be two files with different names, so the scratch directory has to
  // lie on a case-sensitive file system; elsewhere the second call would overwrite the first file.
  void SetUp() override {
    std::filesystem::create_directories(c + "/BBS/Files");
    std::filesystem::create_directories(c + "/uploads_from_the_operators_long_dir");
    make_file(c + "/BBS/readme.txt");
    make_file(c + "/foo.zip", "lower");
    make_file(c + "/FOO.ZIP", "upper");
    make_file(c + "/afile");
    use_drives("C=" + c + ";D=" + d, c);
  }
  // Leaves the scratch tree before deleting it, because use_drives made it the working directory
  // of the process. If the move fails, the assertion returns and both trees stay on disk.
  void TearDown() override {
    ASSERT_EQ(0, chdir("/"));
    std::filesystem::remove_all(c);
    std::filesystem::remove_all(d);
  }
  // The map and the working directory are set before start_drives, which takes no arguments and so
  // has to find its input in the process state. A failed assertion here returns from this function
  // only, not from the test that called it.
  static void use_drives(const std::string& map, const std::string& work) {
    setenv("VORKELT_DRIVES", map.c_str(), 1);
    ASSERT_EQ(0, chdir(work.c_str()));
    start_drives();
  }
};

TEST_F(host_path_test, resolves_paths_from_a_subdirectory) {
  ASSERT_EQ(0, change_dir("\\BBS"));
  const std::string long_x(80, 'x');
  // The last component decides between errors 2 and 3: "a*b.txt" is illegal as a file name and
  // gives 2, while "\a?b\x" is illegal as a directory and gives 3. In "..\a|b\..\foo.zip" the
  // illegal part is refused as it is read, before the ".." after it could remove it.
  struct {
    const char* dos;
    path_purpose purpose;
    int error;
    std::string host;  // under C: unless it starts with "D"
  } cases[] = {
      {"readme.txt", path_existing, 0, "/BBS/readme.txt"},
      {"README.TXT", path_existing, 0, "/BBS/readme.txt"},
      {"", path_existing, 0, "/BBS"},
      {".", path_existing, 0, "/BBS"},
      {"..", path_existing, 0, ""},
      {"..\\..\\..\\foo.zip", path_existing, 0, "/foo.zip"},
      {"\\..\\FOO.ZIP", path_existing, 0, "/FOO.ZIP"},
      {"..\\foo.zip", path_existing, 0, "/foo.zip"},
      {"\\Foo.Zip", path_existing, 0, "/FOO.ZIP"},  // no exact twin: the first in byte order
      {"C:/bbs/files", path_existing, 0, "/BBS/Files"},
      {"c:\\BBS\\FILES\\", path_existing, 0, "/BBS/Files"},
      {"C:\\BBS/./Files\\..\\readme.txt", path_existing, 0, "/BBS/readme.txt"},
      {"\\bbs\\readme.txt..", path_existing, 0, "/BBS/readme.txt"},
      {"readme.txt  ", path_existing, 0, "/BBS/readme.txt"},
      {"\\UPLOADS_FROM_THE_OPERATORS_LONG_DIR\\New.Zip", path_new_last, 0,
       "/uploads_from_the_operators_long_dir/New.Zip"},
      {"missing.txt", path_existing, dos_file_not_found, ""},
      {"Missing.Txt", path_new_last, 0, "/BBS/Missing.Txt"},
      {"\\nodir\\x.txt", path_existing, dos_path_not_found, ""},
      {"\\nodir\\x.txt", path_new_last, dos_path_not_found, ""},
      {"\\afile\\x", path_new_last, dos_path_not_found, ""},
      {"a*b.txt", path_existing, dos_file_not_found, ""},
      {"new name.txt", path_new_last, dos_file_not_found, ""},
      {"x+y", path_new_last, dos_file_not_found, ""},
      {"\\a?b\\x", path_new_last, dos_path_not_found, ""},
      {"\\x;y\\readme.txt", path_existing, dos_path_not_found, ""},
      {"..\\a|b\\..\\foo.zip", path_existing, dos_path_not_found, ""},
      {"E:\\x", path_new_last, dos_path_not_found, ""},
      {"d:\\", path_existing, 0, "D"},
      {"D:", path_existing, 0, "D"},
      {"D:new.txt", path_new_last, 0, "D/new.txt"},
      {"C:\\", path_existing, 0, ""},
  };
  for (const auto& t : cases) {
    std::string host = "unchanged";
    int error = resolve_dos_path(t.dos, 0, t.purpose, host);
    EXPECT_EQ(t.error, error) << t.dos;
    // The resolver fills in the host path on success, so failing cases compare the code alone.
    if (t.error != 0) continue;
    // A leading D stands for the root of the second drive: "D/new.txt" becomes d + "/new.txt".
    // Paths on C are empty or begin with a slash, so the two cannot be confused.
    std::string expected = t.host.rfind('D', 0) == 0 ? d + t.host.substr(1) : c + t.host;
    EXPECT_EQ(expected, host) << t.dos;
  }
}

// The exact name is looked up before any search that ignores case, whether or not the last
// component may be missing.
TEST_F(host_path_test, twins_stay_reachable_by_their_own_names) {
  std::string host;
  ASSERT_EQ(0, resolve_dos_path("foo.zip", 0, path_existing, host));
  EXPECT_EQ(c + "/foo.zip", host);
  ASSERT_EQ(0, resolve_dos_path("FOO.ZIP", 0, path_new_last, host));
  EXPECT_EQ(c + "/FOO.ZIP", host);
}

// A directory of thousands (a file area) is not read whole for each name
// that is not there; it must answer exactly as a small one does.
TEST_F(host_path_test, a_large_directory_answers_as_a_small_one) {
  for (const char* dir : {"SMALL", "LARGE"}) {
    std::string host_dir = c + "/" + dir;
    std::filesystem::create_directories(host_dir);
    bool large = std::string(dir) == "LARGE";
    for (int i = 0; large && i < 3000; ++i) make_file(host_dir + "/F" + std::to_string(i) + ".ZIP");
    struct stat st;
    ASSERT_EQ(0, stat(host_dir.c_str(), &st));
    if (large) {
      // Below 65536 bytes match_component reads the directory whole, so without this check both
      // rounds could take the same route and agree without proving anything.
      ASSERT_GE(st.st_size, 65536) << "not large enough to be looked at name by name";
    }
    make_file(host_dir + "/uP1.zip");
    make_file(host_dir + "/Up1.Zip");
    make_file(host_dir + "/abcdefgh.zip");
    make_file(host_dir + "/2024.7Z");
    // In the large directory UP1.ZIP has 5 letters, so 32 spellings are tried. uP1.zip turns up at
    // mask 2 and Up1.Zip at mask 5, and the later one wins because "U" sorts before "u".
    // ABCDEFGH.ZIP has 11 letters, and 2048 * 64 = 131072, so a directory smaller than that is
    // read whole for it.
    struct {
      const char* name;
      path_purpose purpose;
      int error;
      const char* host;  // in the directory
    } cases[] = {
        {"UP1.ZIP", path_existing, 0, "Up1.Zip"},  // twins only: the first in byte order
        {"up1.zip", path_new_last, 0, "Up1.Zip"},           {"uP1.zip", path_existing, 0, "uP1.zip"},  // its own name
        {"ABCDEFGH.ZIP", path_existing, 0, "abcdefgh.zip"}, {"2024.7z", path_existing, 0, "2024.7Z"},
        {"UP2.ZIP", path_existing, dos_file_not_found, ""}, {"Up2.Zip", path_new_last, 0, "Up2.Zip"},
        {"UP1.ZIP", path_exact_last, 0, "UP1.ZIP"},  // as spelt, not looked for
    };
    for (const auto& t : cases) {
      std::string host;
      std::string dos = std::string("\\") + dir + "\\" + t.name;
      EXPECT_EQ(t.error, resolve_dos_path(dos.c_str(), 0, t.purpose, host)) << dir << " " << t.name;
      if (t.error == 0) {
        EXPECT_EQ(host_dir + "/" + t.host, host) << dir << " " << t.name;
      }
    }
  }
}

// "\BBS\" takes 5 of the 79 characters, which leaves 74 for the name.
TEST_F(host_path_test, bound_cuts_the_text_before_use) {
  std::string dos = "\\BBS\\" + std::string(80, 'x');
  std::string host;
  ASSERT_EQ(0, resolve_dos_path(dos.c_str(), 79, path_new_last, host));
  EXPECT_EQ(c + "/BBS/" + std::string(74, 'x'), host);
  // Cut inside the directory part, the rest is gone: "\BBS\READ" is a file name.
  ASSERT_EQ(0, resolve_dos_path("\\BBS\\README.TXT", 9, path_new_last, host));
  EXPECT_EQ(c + "/BBS/READ", host);
  EXPECT_EQ(dos_file_not_found, resolve_dos_path("\\BBS\\README.TXT", 9, path_existing, host));
}

// c + "x" begins with the text of C's root but is not below it, since a root must be followed by a
// slash or the end. ".." is resolved before a drive is chosen, so "/BBS/../afile" lands on C and
// not on E. D:\x\y does not exist on the host: a path under a mapped root is converted from its
// text alone.
TEST_F(host_path_test, host_to_dos_uses_the_longest_drive_prefix) {
  use_drives("C=" + c + ";D=" + d + ";E=" + c + "/BBS", c);
  struct {
    std::string host;
    bool found;
    const char* dos;
  } cases[] = {
      {c, true, "C:\\"},
      {c + "/afile", true, "C:\\afile"},
      {c + "/BBS", true, "E:\\"},
      {c + "/BBS/Files", true, "E:\\Files"},
      {c + "/./BBS//Files/", true, "E:\\Files"},
      {c + "/BBS/../afile", true, "C:\\afile"},
      {d + "/x/y", true, "D:\\x\\y"},
      {c + "x", false, ""},
      {"/", false, ""},
      {"relative", false, ""},
  };
  for (const auto& t : cases) {
    std::string dos;
    EXPECT_EQ(t.found, host_to_dos(t.host, dos)) << t.host;
    if (t.found) {
      EXPECT_EQ(t.dos, dos) << t.host;
    }
  }
}

// Drives count from 1 = A, so 3 is C and 4 is D; an unmapped 5 and an out-of-range 0 both give an
// empty string. After the change the directory is reported in its host case, not as typed.
TEST_F(host_path_test, host_current_dir_follows_change_dir) {
  EXPECT_EQ(c, host_current_dir(3));
  EXPECT_EQ(d, host_current_dir(4));
  EXPECT_EQ("", host_current_dir(5));
  EXPECT_EQ("", host_current_dir(0));
  ASSERT_EQ(0, change_dir("bbs\\files"));
  EXPECT_EQ(c + "/BBS/Files", host_current_dir(3));
}

// With 0 closed, the next open receives descriptor 0, which forces open_host_file to move it up.
// The checks are EXPECT and not ASSERT, so that a failure still reaches the lines that restore
// standard input.
TEST_F(host_path_test, layer_descriptors_are_high_and_close_on_exec) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  int fd = open_host_file(c + "/afile", O_RDONLY);
  int flags = fcntl(fd, F_GETFD);
  EXPECT_GT(fd, 2);
  EXPECT_TRUE(flags & FD_CLOEXEC);
  EXPECT_EQ(-1, fcntl(0, F_GETFD));  // the low descriptor it got was given back
  close(fd);
  dup2(saved, 0);
  close(saved);
}

}  // namespace
