#include "screener/archive_move.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/drives.h"
#include "screener/batch_test_drive.h"
#include "screener/screener_state.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// The length comes from the string itself, so "" gives an empty short_string, which the drive
// letter test relies on.
short_string<255> text_of(const std::string& s) {
  short_string<255> t;
  t.assign(s.c_str(), static_cast<int>(s.size()));
  return t;
}

// The i / 1000 term keeps the pattern from repeating every 256 bytes. Buffer k of the move starts
// with 7001 * k mod 256, so buffer 1 starts with 89 and buffer 2 with 178. The 124 buffers of the
// largest case all start differently, and a lost, doubled or swapped buffer shows up in the
// comparison.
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
    // Above free_space_threshold, so a move gets past its space test unless a test sets a lower
    // figure.
    set_disk_free_override(2000000);
  }
  std::string upload(const std::string& name) { return drive_c() + "/UPLOAD/" + name; }
  std::string pub(const std::string& name) { return drive_c() + "/PUB/" + name; }
};

// The name starts after the last backslash, slash or colon. "C:FOO.ZIP" has its colon at index 1,
// so the name starts at 2 and the dot goes between "C:" and "FOO.ZIP"; with no separator the dot
// comes first.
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
  // Sizes around the 1000-byte buffer: 0 ends the loop on the first read and still publishes an
  // empty file, 999 is one short read, 1000 is one full read followed by an empty one, and 123457
  // is 123 full buffers and 457 bytes. The lower case letters must give the same drive number as
  // "C".
  struct {
    size_t size;
    const char* letter;
  } cases[] = {{0, "C"}, {1, "c"}, {999, "C"}, {1000, "C"}, {3000, "c"}, {123457, "C"}};
  for (const auto& c : cases) {
    std::string content = bytes_of(c.size);
    write_file(upload("FOO.ZIP"), content);
    remove_tree(pub("FOO.ZIP"));  // the last case's, which would hold the name
    EXPECT_TRUE(move_archive(text_of(c.letter), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP"))) << c.size;
    EXPECT_FALSE(path_exists(upload("FOO.ZIP"))) << c.size;
    EXPECT_EQ(content, read_file(pub("FOO.ZIP"))) << c.size;
    EXPECT_FALSE(path_exists(pub(".FOO.ZIP"))) << c.size;
  }
}

// What stands in the destination under the archive's name, or under the
// name of its hidden copy, for the cases below.
enum planted_kind { other_bytes, read_only, a_directory, a_link, a_fifo, anothers_file, own_leftover };

// Returns void because the ASSERT macros can only be used in such a function.
void plant(const std::string& path, planted_kind kind, const std::string& outside) {
  switch (kind) {
    case other_bytes:
    // The same file as other_bytes; what differs is where it is planted. Under the hidden name it
    // passes for a partial copy and is replaced, under the archive's name it holds the move.
    case own_leftover:
      write_file(path, "published before");
      break;
    case read_only:
      write_file(path, "published before");
      chmod(path.c_str(), 0444);
      break;
    case a_directory:
      mkdir(path.c_str(), 0755);
      break;
    case a_link:
      ASSERT_EQ(0, symlink(outside.c_str(), path.c_str()));
      break;
    case a_fifo:
      ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
      break;
    case anothers_file:
      write_file(path, "published before");
      // As root the file is given away; otherwise it is the test's own and
      // this case shows nothing more than other_bytes.
      if (geteuid() == 0) {
        ASSERT_EQ(0, chown(path.c_str(), 4321, 4321));
      }
      break;
  }
}

// lstat looks at the link itself, not at its target. The kinds are sorted out before read_file,
// since opening a fifo for reading would wait for a writer.
std::string what_stands(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISFIFO(st.st_mode)) return "a fifo";
  if (S_ISDIR(st.st_mode)) return "a directory";
  return "file: " + read_file(path);
}

// In each case the final rename is refused, the copy is deleted and already_published has to say
// no. For other_bytes the first reads already differ, 11 bytes of "new archive" against 16 of
// "published before".
TEST_F(archive_move, never_replaces_a_file_of_that_name_in_any_letter_case) {
  std::string outside = drive_c() + "/OUTSIDE.TXT";
  struct {
    const char* published;  // the name in C:\PUB
    planted_kind kind;
  } cases[] = {
      {"FOO.ZIP", other_bytes}, {"foo.zip", other_bytes}, {"Foo.Zip", read_only},     {"FOO.ZIP", a_directory},
      {"FOO.ZIP", a_link},      {"foo.zip", a_fifo},      {"FOO.ZIP", anothers_file},
  };
  for (const auto& c : cases) {
    reset_test_drive();
    // The framework calls SetUp once for a test, so each case calls it again to get its
    // directories and free space.
    SetUp();
    write_file(outside, "outside the area");
    write_file(upload("FOO.ZIP"), "new archive");
    plant(pub(c.published), c.kind, outside);
    std::string before = what_stands(pub(c.published));
    // move_archive sets the reason only when it holds an archive, so one left by the case before
    // could pass for this one's.
    held_reason.clear();
    testing::internal::CaptureStdout();
    bool moved = move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP"));
    std::string console = testing::internal::GetCapturedStdout();
    // The name starts at index 7 of the destination path and the separator before it is dropped,
    // which leaves the 6 characters "C:\PUB".
    const std::string reason = "FOO.ZIP not moved: a file of that name (in any letter case) is already in C:\\PUB";
    EXPECT_FALSE(moved) << c.published << " " << c.kind;
    EXPECT_EQ(reason, std::string(held_reason.c_str())) << c.published << " " << c.kind;
    EXPECT_EQ(reason + "\n", console) << c.published << " " << c.kind;
    EXPECT_EQ("new archive", read_file(upload("FOO.ZIP"))) << c.published << " " << c.kind;
    EXPECT_EQ(before, what_stands(pub(c.published))) << c.published << " " << c.kind;
    // Shows that a planted link was not written through.
    EXPECT_EQ("outside the area", read_file(outside)) << c.published << " " << c.kind;
    EXPECT_FALSE(path_exists(pub(".FOO.ZIP"))) << c.published << " " << c.kind;
  }
}

// A run stopped between the rename and the deletion of the source left the
// archive published and waiting: the next run's move deletes the source.
// Only the screener's own file of exactly that name and those bytes counts.
TEST_F(archive_move, a_copy_published_by_a_stopped_run_completes_the_move) {
  // Both unequal contents differ in length, 20 and 10 bytes against 11, so the comparison ends at
  // the first read. The case twin blocks the rename too, but opening the exact name "FOO.ZIP" does
  // not find it.
  struct {
    const char* published;
    const char* bytes;
    bool moved;
  } cases[] = {
      {"FOO.ZIP", "the archive", true},
      {"FOO.ZIP", "the archive and more", false},
      {"FOO.ZIP", "the archiv", false},
      {"foo.zip", "the archive", false},  // a case twin stays an upload of its own
  };
  for (const auto& c : cases) {
    reset_test_drive();
    SetUp();
    write_file(upload("FOO.ZIP"), "the archive");
    write_file(pub(c.published), c.bytes);
    held_reason.clear();
    testing::internal::CaptureStdout();
    bool moved = move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP"));
    // The text is not needed, but the capture must be ended before the next case can start one.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.moved, moved) << c.published << " " << c.bytes;
    EXPECT_EQ(!c.moved, path_exists(upload("FOO.ZIP"))) << c.published << " " << c.bytes;
    EXPECT_EQ(c.bytes, read_file(pub(c.published))) << c.published << " " << c.bytes;
    EXPECT_EQ(c.moved, held_reason.empty()) << c.published << " " << c.bytes;
  }
}

// Where no unnamed copy can be made, the copy goes under a hidden name; an
// unnamed copy has no name for anything to be in the way of, and only a
// leftover hidden copy of the screener's own goes.
TEST_F(archive_move, the_hidden_copy_never_goes_through_what_holds_its_name) {
  std::string outside = drive_c() + "/OUTSIDE.TXT";
  struct {
    const char* hidden;  // the name in C:\PUB
    planted_kind kind;
    bool moved;
    bool unnamed;
  } cases[] = {
      {".FOO.ZIP", a_link, false, false},
      {".FOO.ZIP", a_fifo, false, false},
      {".FOO.ZIP", a_directory, false, false},
      {".FOO.ZIP", anothers_file, geteuid() != 0, false},
      {".FOO.ZIP", own_leftover, true, false},
      // A hidden name is the copy's alone, spelt exactly: a name that differs
      // only in case is another file, neither in the way nor touched.
      {".foo.zip", a_fifo, true, false},
      {".FOO.ZIP", a_link, true, true},
      {".FOO.ZIP", a_fifo, true, true},
      {".FOO.ZIP", a_directory, true, true},
      {".FOO.ZIP", own_leftover, true, true},
  };
  for (const auto& c : cases) {
    reset_test_drive();
    SetUp();
    if (c.unnamed) {
      unsetenv("VORKELT_NO_UNNAMED_COPY");
    } else {
      setenv("VORKELT_NO_UNNAMED_COPY", "1", 1);
    }
    write_file(outside, "outside the area");
    write_file(upload("FOO.ZIP"), "new archive");
    plant(pub(c.hidden), c.kind, outside);
    std::string before = what_stands(pub(c.hidden));
    held_reason.clear();
    testing::internal::CaptureStdout();
    bool moved = move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP"));
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.moved, moved) << c.hidden << " " << c.kind;
    EXPECT_EQ("outside the area", read_file(outside)) << c.hidden << " " << c.kind;
    if (c.moved) {
      EXPECT_EQ("new archive", read_file(pub("FOO.ZIP"))) << c.hidden << " " << c.kind;
      if (std::string(c.hidden) == ".FOO.ZIP" && c.kind == own_leftover)
        EXPECT_FALSE(path_exists(pub(c.hidden))) << "the leftover went";
      else if (std::string(c.hidden) == ".FOO.ZIP" && c.kind == anothers_file)
        EXPECT_FALSE(path_exists(pub(c.hidden))) << "the leftover became the copy";
      else
        EXPECT_EQ(before, what_stands(pub(c.hidden))) << c.hidden << " " << c.kind;
      EXPECT_FALSE(path_exists(upload("FOO.ZIP"))) << c.hidden << " " << c.kind;
      continue;
    }
    const std::string reason =
        "FOO.ZIP not moved: C:\\PUB\\.FOO.ZIP, the name of its copy, is held by something not the screener's own";
    EXPECT_EQ(reason, std::string(held_reason.c_str())) << c.hidden << " " << c.kind;
    EXPECT_EQ(reason + "\n", console) << c.hidden << " " << c.kind;
    EXPECT_EQ(before, what_stands(pub(c.hidden))) << c.hidden << " " << c.kind;
    EXPECT_EQ("new archive", read_file(upload("FOO.ZIP"))) << c.hidden << " " << c.kind;
    EXPECT_FALSE(path_exists(pub("FOO.ZIP"))) << c.hidden << " " << c.kind;
  }
  unsetenv("VORKELT_NO_UNNAMED_COPY");
}

TEST_F(archive_move, free_space_threshold_is_1500000_bytes) {
  write_file(upload("FOO.ZIP"), "archive");
  // One byte below the threshold stops the move before a file is opened, so the upload is still
  // there for the second half, where exactly 1500000 is enough.
  set_disk_free_override(1499999);
  EXPECT_STOP(move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP")), 0,
              "^Warning! Insufficient drive space in target directory-halting!\n$");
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
    // "Q" gives 81 - 64 = 17 and the empty letter 0 - 64 = -64. The stop comes before the paths
    // are used, so the destination needs no drive of its own.
    EXPECT_STOP(move_archive(text_of(letter), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("\\PUB\\FOO.ZIP")), 0,
                "^Warning! Insufficient drive space in target directory-halting!\n$")
        << "letter [" << letter << "]";
  }
  EXPECT_EQ("archive", read_file(upload("FOO.ZIP")));
}

// The source is opened before the hidden copy is created, so DOS error 5, access denied, leaves
// nothing in the destination.
TEST_F(archive_move, read_only_source_is_an_io_failure_stop_before_anything_is_copied) {
  write_file(upload("FOO.ZIP"), "archive");
  chmod(upload("FOO.ZIP").c_str(), 0444);
  EXPECT_STOP(move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\PUB\\FOO.ZIP")), 5,
              "^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
  EXPECT_EQ("archive", read_file(upload("FOO.ZIP")));
  EXPECT_FALSE(path_exists(pub("FOO.ZIP")));
  EXPECT_FALSE(path_exists(pub(".FOO.ZIP")));
}

// The source opens, and creating the hidden copy is the first step to need the directory; it fails
// with DOS error 3, path not found.
TEST_F(archive_move, missing_destination_directory_is_an_io_failure_stop) {
  write_file(upload("FOO.ZIP"), "archive");
  EXPECT_STOP(move_archive(text_of("C"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("C:\\NOPE\\FOO.ZIP")), 3,
              "^Runtime error 003 at ");
  EXPECT_EQ("archive", read_file(upload("FOO.ZIP")));
}

TEST_F(archive_move, full_destination_stops_with_source_intact_and_nothing_published) {
  if (!small_drive_mounted())
    GTEST_SKIP() << "needs root to mount a small tmpfs as drive D: (mount failed or not root)";
  // Four times what the drive holds, so a write must come up short. The free space override lets
  // the move start all the same, which makes the copy loop the place where it stops.
  std::string content = bytes_of(4 * small_drive_bytes);
  write_file(upload("FOO.ZIP"), content);
  EXPECT_STOP(move_archive(text_of("D"), text_of("C:\\UPLOAD\\FOO.ZIP"), text_of("D:\\FOO.ZIP")), 0,
              "^Danger! Disk-write error-halting!!!\n$");
  // The source is deleted only after the rename, which a short write never reaches.
  EXPECT_EQ(content, read_file(upload("FOO.ZIP")));
  EXPECT_FALSE(path_exists(drive_d() + "/FOO.ZIP"));
  EXPECT_FALSE(path_exists(drive_d() + "/.FOO.ZIP")) << "the partial copy is deleted";
}

}  // namespace
