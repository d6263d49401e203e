#include "platform/byte_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos_error.h"
#include "testing/test_support.h"
#include "platform/drives.h"

namespace {

class byte_file_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("byte-file");
  void SetUp() override {
    std::filesystem::create_directories(c + "/DIR");
    write_file(c + "/RO.ZIP", "read-only");
    chmod((c + "/RO.ZIP").c_str(), 0444);
    setenv("VORKELT_DRIVES", ("C=" + c + ";D=/dev").c_str(), 1);
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    ASSERT_EQ(0, chdir("/"));
    std::filesystem::remove_all(c);
  }
};

TEST_F(byte_file_test, blocks_round_trip) {
  byte_file f;
  ASSERT_EQ(0, byte_create(f, "DATA.BIN"));
  EXPECT_GT(f.fd, 2);
  EXPECT_TRUE(fcntl(f.fd, F_GETFD) & FD_CLOEXEC);
  char block[3000];
  for (int i = 0; i < 3000; ++i) block[i] = static_cast<char>(i * 7);
  int n = -1;
  EXPECT_EQ(0, byte_write(f, block, 3000, n));
  EXPECT_EQ(3000, n);
  EXPECT_EQ(0, byte_sync(f));
  EXPECT_EQ(0, byte_close(f));

  ASSERT_EQ(0, byte_open_existing(f, "data.bin"));
  char back[4096];
  EXPECT_EQ(0, byte_read(f, back, 1000, n));
  EXPECT_EQ(1000, n);
  EXPECT_EQ(0, byte_read(f, back + 1000, 4096 - 1000, n));
  EXPECT_EQ(2000, n);
  EXPECT_EQ(0, std::memcmp(block, back, 3000));
  EXPECT_EQ(0, byte_read(f, back, 10, n));
  EXPECT_EQ(0, n);  // the end
  EXPECT_EQ(0, byte_close(f));

  ASSERT_EQ(0, byte_create(f, "DATA.BIN"));  // truncates
  EXPECT_EQ(0, byte_close(f));
  EXPECT_EQ("", read_file(c + "/DATA.BIN"));
}

TEST_F(byte_file_test, full_disk_gives_a_short_count_and_no_error) {
  byte_file f;
  ASSERT_EQ(0, byte_open_existing(f, "D:\\full"));
  char block[1000] = {};
  int n = -1;
  EXPECT_EQ(0, byte_write(f, block, 1000, n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, byte_close(f));
}

TEST_F(byte_file_test, refusals) {
  byte_file f;
  int n;
  struct {
    const char* what;
    int got;
    int expected;
  } cases[] = {
      {"open read-only read-write", byte_open_existing(f, "ro.zip"), dos_access_denied},
      {"create over read-only", byte_create(f, "RO.ZIP"), dos_access_denied},
      {"delete read-only", delete_file("RO.ZIP"), dos_access_denied},
      {"rename read-only", rename_file("RO.ZIP", "NEW.ZIP"), dos_access_denied},
      {"open directory", byte_open_existing(f, "DIR"), dos_access_denied},
      {"read directory", byte_open_read(f, "DIR"), dos_access_denied},
      {"create over directory", byte_create(f, "dir"), dos_access_denied},
      {"delete directory", delete_file("DIR"), dos_access_denied},
      {"open missing", byte_open_existing(f, "NONE.ZIP"), dos_file_not_found},
      {"read missing", byte_open_read(f, "NONE.ZIP"), dos_file_not_found},
      {"delete missing", delete_file("NONE.ZIP"), dos_file_not_found},
      {"rename missing", rename_file("NONE.ZIP", "NEW.ZIP"), dos_file_not_found},
      {"open in missing dir", byte_open_existing(f, "\\NODIR\\A.ZIP"), dos_path_not_found},
      {"create in missing dir", byte_create(f, "\\NODIR\\A.ZIP"), dos_path_not_found},
      {"create illegal name", byte_create(f, "A<B.ZIP"), dos_path_not_found},
      {"delete in missing dir", delete_file("\\NODIR\\A.ZIP"), dos_path_not_found},
      {"not open: read", byte_read(f, &n, 1, n), dos_file_not_open},
      {"not open: write", byte_write(f, &n, 1, n), dos_file_not_open},
      {"not open: sync", byte_sync(f), dos_file_not_open},
      {"not open: close", byte_close(f), dos_file_not_open},
  };
  for (const auto& t : cases) EXPECT_EQ(t.expected, t.got) << t.what;
  EXPECT_EQ("read-only", read_file(c + "/RO.ZIP"));
  ASSERT_EQ(0, byte_open_read(f, "RO.ZIP"));
  EXPECT_EQ(0, byte_close(f));
}

TEST_F(byte_file_test, delete_and_rename_keep_to_the_exact_twin) {
  write_file(c + "/foo.zip", "lower");
  write_file(c + "/FOO.ZIP", "upper");
  EXPECT_EQ(0, delete_file("FOO.ZIP"));
  EXPECT_FALSE(std::filesystem::exists(c + "/FOO.ZIP"));
  EXPECT_EQ("lower", read_file(c + "/foo.zip"));

  write_file(c + "/FOO.ZIP", "upper");
  write_file(c + "/NEW.$$$", "new");
  EXPECT_EQ(0, rename_file("NEW.$$$", "foo.zip"));  // replaces that twin only
  EXPECT_EQ("new", read_file(c + "/foo.zip"));
  EXPECT_EQ("upper", read_file(c + "/FOO.ZIP"));
  EXPECT_FALSE(std::filesystem::exists(c + "/NEW.$$$"));
  EXPECT_EQ(dos_access_denied, rename_file("foo.zip", "RO.ZIP"));
  EXPECT_EQ(dos_access_denied, rename_file("foo.zip", "DIR"));
  EXPECT_EQ(dos_path_not_found, rename_file("foo.zip", "\\NODIR\\X.ZIP"));
  EXPECT_EQ(dos_access_denied, rename_file("foo.zip", "D:\\FOO.ZIP"));  // another file system
  EXPECT_EQ("new", read_file(c + "/foo.zip"));
  EXPECT_EQ(0, rename_file("DIR\\..\\foo.zip", "DIR\\moved.zip"));
  EXPECT_EQ("new", read_file(c + "/DIR/moved.zip"));
  EXPECT_EQ(0, sync_directory_of("DIR\\moved.zip"));
  EXPECT_EQ(0, sync_directory_of("NOT.YET"));
  EXPECT_EQ(dos_path_not_found, sync_directory_of("\\NODIR\\X.ZIP"));
}

[[noreturn]] void open_with_three_handles(const char* name) {
  struct rlimit limit = {3, 3};
  setrlimit(RLIMIT_NOFILE, &limit);
  byte_file f;
  _exit(byte_open_read(f, name));
}

TEST(byte_file_limits, no_handle_free) {
  char name[] = "/tmp/vkbl-XXXXXX";
  std::string dir = mkdtemp(name);
  write_file(dir + "/A.BIN", "a");
  setenv("VORKELT_DRIVES", ("C=" + dir).c_str(), 1);
  ASSERT_EQ(0, chdir(dir.c_str()));
  start_drives();
  EXPECT_EXIT(open_with_three_handles("A.BIN"), ::testing::ExitedWithCode(dos_no_handle_free), "");
  ASSERT_EQ(0, chdir("/"));
  std::filesystem::remove_all(dir);
}

}  // namespace
