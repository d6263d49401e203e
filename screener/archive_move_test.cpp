#include "screener/archive_move.h"

#include <sys/stat.h>

#include <string>

#include "platform/drives.h"
#include "screener/batch_test_drive.h"
#include "testing/test_support.h"

namespace {

short_string<255> text_of(const std::string& s) {
  short_string<255> t;
  t.assign(s.c_str(), static_cast<int>(s.size()));
  return t;
}

std::string bytes_of(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
  return s;
}

class archive_move : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_test_drive();
    mkdir((drive_c() + "/UPLOAD").c_str(), 0755);
    mkdir((drive_c() + "/PUB").c_str(), 0755);
    set_disk_free_override(2000000);
  }
  std::string upload(const std::string& name) { return drive_c() + "/UPLOAD/" + name; }
  std::string pub(const std::string& name) { return drive_c() + "/PUB/" + name; }
};

TEST(make_hidden_copy_name, puts_a_dot_in_front_of_the_last_name) {
  struct {
    const char* path;
    const char* hidden;
  } cases[] = {
      {"D:\\PUB\\FOO.ZIP", "D:\\PUB\\.FOO.ZIP"},
      {"C:FOO.ZIP", "C:.FOO.ZIP"},
      {"\\FOO.ZIP", "\\.FOO.ZIP"},
      {"FOO.ZIP", ".FOO.ZIP"},
      {"C:\\\\FOO.ZIP", "C:\\\\.FOO.ZIP"},
      {"C:/PUB/FOO.ZIP", "C:/PUB/.FOO.ZIP"},
  };
  for (const auto& c : cases) {
    short_string<255> hidden;
    make_hidden_copy_name(text_of(c.path), hidden);
    EXPECT_EQ(c.hidden, std::string(hidden.c_str())) << c.path;
  }
}

TEST_F(archive_move, copies_every_byte_and_deletes_the_source) {
  struct {
    size_t size;
    const char* letter;
  } cases[] = {{0, "C"}, {1, "c"}, {999, "C"}, {1000, "C"}, {3000, "c"}, {123457, "C"}};
  for (const auto& c : cases) {
    std::string content = bytes_of(c.size);
    write_file(upload("FOO.ZIP"), content);
    move_archive(text_of(c.letter), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP"));
    EXPECT_FALSE(path_exists(upload("FOO.ZIP"))) << c.size;
    EXPECT_EQ(content, read_file(pub("FOO.ZIP"))) << c.size;
    EXPECT_FALSE(path_exists(pub(".FOO.ZIP"))) << c.size;
  }
}

TEST_F(archive_move, replaces_a_file_of_that_name_and_leaves_its_case_twin_alone) {
  write_file(upload("FOO.ZIP"), "new archive");
  write_file(pub("FOO.ZIP"), "an older, longer archive of that name");
  write_file(pub("foo.zip"), "twin");
  move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP"));
  EXPECT_EQ("new archive", read_file(pub("FOO.ZIP")));
  EXPECT_EQ("twin", read_file(pub("foo.zip")));
}

TEST_F(archive_move, free_space_threshold_is_1500000_bytes) {
  write_file(upload("FOO.ZIP"), "archive");
  set_disk_free_override(1499999);
  EXPECT_STOP(move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP")),
              0, "^Warning! Insufficient drive space in target directory-halting!\n$");
  EXPECT_EQ("archive", read_file(upload("FOO.ZIP")));
  EXPECT_FALSE(path_exists(pub("FOO.ZIP")));
  EXPECT_FALSE(path_exists(pub(".FOO.ZIP")));

  set_disk_free_override(1500000);
  move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP"));
  EXPECT_EQ("archive", read_file(pub("FOO.ZIP")));
}

TEST_F(archive_move, a_letter_that_names_no_drive_has_no_free_space) {
  write_file(upload("FOO.ZIP"), "archive");
  // "\" is drive 28, an unmapped letter and an empty letter name no drive
  // either; the override only stands for mapped drives.
  for (const char* letter : {"\\", "Q", ""}) {
    EXPECT_STOP(move_archive(text_of(letter), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("\\PUB\\FOO.ZIP")),
                0, "^Warning! Insufficient drive space in target directory-halting!\n$")
        << "letter [" << letter << "]";
  }
  EXPECT_EQ("archive", read_file(upload("FOO.ZIP")));
}

TEST_F(archive_move, read_only_source_is_an_io_failure_stop_before_anything_is_copied) {
  write_file(upload("FOO.ZIP"), "archive");
  chmod(upload("FOO.ZIP").c_str(), 0444);
  EXPECT_STOP(move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP")),
              5, "^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
  EXPECT_EQ("archive", read_file(upload("FOO.ZIP")));
  EXPECT_FALSE(path_exists(pub("FOO.ZIP")));
  EXPECT_FALSE(path_exists(pub(".FOO.ZIP")));
}

TEST_F(archive_move, missing_destination_directory_is_an_io_failure_stop) {
  write_file(upload("FOO.ZIP"), "archive");
  EXPECT_STOP(move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\NOPE\\FOO.ZIP")),
              3, "^Runtime error 003 at ");
  EXPECT_EQ("archive", read_file(upload("FOO.ZIP")));
}

TEST_F(archive_move, full_destination_stops_with_source_intact_and_nothing_published) {
  if (!small_drive_mounted())
    GTEST_SKIP() << "needs root to mount a small tmpfs as drive D: (mount failed or not root)";
  std::string content = bytes_of(4 * small_drive_bytes);
  write_file(upload("FOO.ZIP"), content);
  EXPECT_STOP(move_archive(text_of("D"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("D:\\FOO.ZIP")), 0,
              "^Danger! Disk-write error-halting!!!\n$");
  EXPECT_EQ(content, read_file(upload("FOO.ZIP")));
  EXPECT_FALSE(path_exists(drive_d() + "/FOO.ZIP"));
  EXPECT_FALSE(path_exists(drive_d() + "/.FOO.ZIP")) << "the partial copy is deleted";
}

}  // namespace
