/*
 * Drives the byte file layer through DOS names and then looks at the host files directly, so a
 * wrong result code and a wrong effect on the disk both show. The fixtures map drive C to a fresh
 * scratch directory and D to /dev, make that directory current and start the drives before a test
 * body runs. A second fixture builds on the first and plants links, a FIFO and a foreign file
 * under names the tests then try to use. The last test stands apart, because it lowers the
 * descriptor limit of a child process.
 */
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
#include "platform/drives.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// Gives each test its own scratch area: gtest builds a new fixture object per test, so the
// directory made by the member initializer exists before SetUp and is not shared.
class byte_file_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("byte-file");
  void SetUp() override {
    std::filesystem::create_directories(c + "/DIR");
    write_file(c + "/RO.ZIP", "read-only");
    // Root could still open a file of mode 0444 for writing, so the refusals expected for it rest
    // on the layer's own look at the attribute, not on the kernel.
    chmod((c + "/RO.ZIP").c_str(), 0444);
    // D serves two purposes: D:\full is the device that fails writes with ENOSPC, and /dev is a
    // different file system for the renames that have to fail.
    setenv("VORKELT_DRIVES", ("C=" + c + ";D=/dev").c_str(), 1);
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    // The process leaves the directory before it is removed; otherwise the next test would start
    // from a current directory that no longer exists.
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
  // As 7 and 256 have no common factor, the pattern runs through all 256 byte values before it
  // repeats, line ends and control characters included. A second read that wrongly began at the
  // start would show too: byte 1000 is 7000 mod 256 = 88, while byte 0 is 0.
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
  // Asks for 3096 bytes where 2000 are left. A short count with result 0 is how the end first
  // shows; the next read then gives a count of 0.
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
  // The write fails with ENOSPC, which byte_write reports as success with the bytes stored so far,
  // here 0. Starting n at -1 proves the count was set.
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
  // The calls run in list order while the array is built, before the loop compares anything. They
  // share f, and each open or create resets it and then fails, so f is still closed when the "not
  // open" rows at the end use it. The illegal name gives "path not found" because
  // resolve_replaceable turns the walk's "file not found" into that.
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
  // byte_create would truncate, so the intact text shows that the refusal came before the open.
  EXPECT_EQ("read-only", read_file(c + "/RO.ZIP"));
  ASSERT_EQ(0, byte_open_read(f, "RO.ZIP"));
  EXPECT_EQ(0, byte_close(f));
}

// The host can hold two names that differ only in case, which DOS cannot. A name that matches one
// of them exactly must pick that one and leave its twin alone.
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
  // None of the four refused renames above may cost the source file.
  EXPECT_EQ("new", read_file(c + "/foo.zip"));
  EXPECT_EQ(0, rename_file("DIR\\..\\foo.zip", "DIR\\moved.zip"));
  EXPECT_EQ("new", read_file(c + "/DIR/moved.zip"));
  EXPECT_EQ(0, sync_directory_of("DIR\\moved.zip"));
  // The file itself need not exist: only the directory part of the resolved name is opened and
  // flushed.
  EXPECT_EQ(0, sync_directory_of("NOT.YET"));
  EXPECT_EQ(dos_path_not_found, sync_directory_of("\\NODIR\\X.ZIP"));
}

// Names others may plant where this program writes: a link to a file
// elsewhere, a FIFO, a hard link, another's file, a directory. None is
// followed, waited on or emptied; only a file of this program's own is.
class planted_names : public byte_file_test {
 protected:
  // Lies in a second scratch directory that no drive maps, so a change to it can only come from
  // following the planted link.
  std::string outside = make_scratch_dir("byte-file-outside") + "/VICTIM.TXT";
  void SetUp() override {
    // The base goes first, since the names below are planted in its directory and one hard link
    // goes into DIR.
    byte_file_test::SetUp();
    write_file(outside, "outside the area");
    ASSERT_EQ(0, symlink(outside.c_str(), (c + "/LINK.@@@").c_str()));
    // The target is missing, so a check that follows links would call the name free; lstat sees
    // the link itself. The tests ask for DANGLE.@@@, so the walk must also find it in the other
    // letter case, or O_EXCL would create a second file beside it.
    ASSERT_EQ(0, symlink("/nonexistent/DANGLE", (c + "/dangle.@@@").c_str()));
    ASSERT_EQ(0, mkfifo((c + "/FIFO.@@@").c_str(), 0644));
    write_file(c + "/TWO.@@@", "two links");
    // Both names now have a link count of 2, and emptying one would empty the other.
    ASSERT_EQ(0, link((c + "/TWO.@@@").c_str(), (c + "/DIR/OTHER.TXT").c_str()));
    write_file(c + "/THEIRS.@@@", "another's");
    // Giving a file away takes root. Otherwise it stays the runner's own, and the tests expect it
    // to be accepted.
    if (geteuid() == 0) {
      ASSERT_EQ(0, chown((c + "/THEIRS.@@@").c_str(), 4321, 4321));
    }
    write_file(c + "/OWN.@@@", "a leftover of ours");
  }
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::path(outside).parent_path());
    byte_file_test::TearDown();
  }
  // Looks at the planted names without opening the FIFO, as a read from it could block. The
  // is_symlink check also catches a link that was replaced by a regular file.
  void expect_untouched(const std::string& what) {
    EXPECT_EQ("outside the area", read_file(outside)) << what;
    EXPECT_EQ("two links", read_file(c + "/TWO.@@@")) << what;
    EXPECT_TRUE(std::filesystem::is_symlink(c + "/LINK.@@@")) << what;
    EXPECT_TRUE(std::filesystem::is_fifo(c + "/FIFO.@@@")) << what;
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/DANGLE")) << what;
    if (geteuid() == 0) {
      EXPECT_EQ("another's", read_file(c + "/THEIRS.@@@")) << what;
    }
  }
};

TEST_F(planted_names, create_own_makes_new_files_and_empties_only_its_own) {
  int theirs = geteuid() == 0 ? dos_file_exists : dos_ok;
  // Here the calls are made inside the loop, so the planted names are checked after each one. A
  // free name is created at the first open; a taken one fails with EEXIST and goes to
  // open_checked, which tells a link, FIFO or hard link (80) from a directory or read-only file
  // (5).
  struct {
    const char* name;
    int expected;
  } cases[] = {
      {"NEW.@@@", dos_ok},           {"OWN.@@@", dos_ok},           {"own.@@@", dos_ok},
      {"LINK.@@@", dos_file_exists}, {"link.@@@", dos_file_exists}, {"DANGLE.@@@", dos_file_exists},
      {"FIFO.@@@", dos_file_exists}, {"TWO.@@@", dos_file_exists},  {"THEIRS.@@@", theirs},
      {"RO.ZIP", dos_access_denied}, {"DIR", dos_access_denied},    {"\\NODIR\\A.@@@", dos_path_not_found},
  };
  for (const auto& t : cases) {
    if (std::string(t.name) == "THEIRS.@@@" && theirs == dos_ok) continue;  // would empty the test's file
    byte_file f;
    EXPECT_EQ(t.expected, byte_create_own(f, t.name)) << t.name;
    if (f.is_open) {
      int n = 0;
      EXPECT_EQ(0, byte_write(f, "new", 3, n)) << t.name;
      EXPECT_EQ(0, byte_close(f)) << t.name;
    }
    expect_untouched(t.name);
  }
  EXPECT_EQ("new", read_file(c + "/NEW.@@@"));
  // The leftover held 18 bytes and 3 were written, so this holds only if the file was emptied
  // first.
  EXPECT_EQ("new", read_file(c + "/OWN.@@@"));
  EXPECT_EQ("read-only", read_file(c + "/RO.ZIP"));
}

TEST_F(planted_names, check_opens_and_renames_keep_off_what_is_not_ours) {
  int theirs = geteuid() == 0 ? dos_file_exists : dos_ok;
  byte_file f;
  // A directory gives 80 to check_own_name, which accepts just a regular file of its own, and to
  // byte_create_new, where O_EXCL meets an existing name; opening it gives 5. The spelling own.@@@
  // splits the same way: byte_create_new gets 80 because the walk leads to OWN.@@@, while
  // byte_open_own_exact compares the spelling and gives 2.
  struct {
    const char* what;
    int got;
    int expected;
  } cases[] = {
      {"check free", check_own_name("NEW.@@@"), dos_ok},
      {"check own", check_own_name("own.@@@"), dos_ok},
      {"check link", check_own_name("LINK.@@@"), dos_file_exists},
      {"check dangling link", check_own_name("DANGLE.@@@"), dos_file_exists},
      {"check fifo", check_own_name("FIFO.@@@"), dos_file_exists},
      {"check hard link", check_own_name("TWO.@@@"), dos_file_exists},
      {"check another's", check_own_name("THEIRS.@@@"), theirs},
      {"check directory", check_own_name("DIR"), dos_file_exists},
      {"check missing dir", check_own_name("\\NODIR\\A.@@@"), dos_path_not_found},
      {"plain link", byte_open_plain(f, "LINK.@@@"), dos_file_exists},
      {"plain fifo", byte_open_plain(f, "FIFO.@@@"), dos_file_exists},
      {"plain hard link", byte_open_plain(f, "TWO.@@@"), dos_file_exists},
      {"plain read-only", byte_open_plain(f, "RO.ZIP"), dos_access_denied},
      {"plain directory", byte_open_plain(f, "DIR"), dos_access_denied},
      {"plain missing", byte_open_plain(f, "NONE.ZIP"), dos_file_not_found},
      {"own read link", byte_open_own_read(f, "LINK.@@@"), dos_file_exists},
      {"own read fifo", byte_open_own_read(f, "FIFO.@@@"), dos_file_exists},
      {"own read hard link", byte_open_own_read(f, "TWO.@@@"), dos_file_exists},
      {"own read another's", byte_open_own_read(f, "THEIRS.@@@"), theirs},
      {"own read missing", byte_open_own_read(f, "NONE.ZIP"), dos_file_not_found},
      {"exact: another spelling", byte_open_own_exact(f, "own.@@@"), dos_file_not_found},
      {"exact: link", byte_open_own_exact(f, "LINK.@@@"), dos_file_exists},
      {"new: own", byte_create_new(f, "OWN.@@@"), dos_file_exists},
      {"new: another spelling", byte_create_new(f, "own.@@@"), dos_file_exists},
      {"new: link", byte_create_new(f, "LINK.@@@"), dos_file_exists},
      {"new: dangling link", byte_create_new(f, "DANGLE.@@@"), dos_file_exists},
      {"new: fifo", byte_create_new(f, "FIFO.@@@"), dos_file_exists},
      {"new: directory", byte_create_new(f, "DIR"), dos_file_exists},
      {"new: missing dir", byte_create_new(f, "\\NODIR\\A.@@@"), dos_path_not_found},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(t.expected, t.got) << t.what;
    if (f.is_open) byte_close(f);
  }
  expect_untouched("checks and opens");

  ASSERT_EQ(0, byte_open_plain(f, "THEIRS.@@@"));  // another's plain file may be appended to
  EXPECT_EQ(0, byte_close(f));
  ASSERT_EQ(0, byte_open_own_exact(f, "OWN.@@@"));
  char text[32] = {};
  int n = 0;
  EXPECT_EQ(0, byte_read(f, text, sizeof text, n));
  EXPECT_EQ("a leftover of ours", std::string(text, static_cast<size_t>(n)));
  EXPECT_EQ(0, byte_close(f));
  // The name is 9 characters long, trimmed to 7 before it is compared with the 7 of the host name.
  ASSERT_EQ(0, byte_open_own_exact(f, "OWN.@@@  "));  // trailing blanks are no part of a name
  EXPECT_EQ(0, byte_close(f));
  EXPECT_EQ("a leftover of ours", read_file(c + "/OWN.@@@"));
  ASSERT_EQ(0, byte_create_new(f, "FRESH.@@@"));
  EXPECT_EQ(0, byte_close(f));
  EXPECT_TRUE(std::filesystem::is_regular_file(c + "/FRESH.@@@"));
}

TEST_F(planted_names, rename_new_never_replaces_in_any_letter_case) {
  write_file(c + "/COPY.$$$", "copy");
  // resolve_new does not look at attributes and the lstat stops at whatever holds the name, so DIR
  // and RO.ZIP give 80 here, where rename_file gives 5.
  for (const char* taken : {"OWN.@@@", "own.@@@", "LINK.@@@", "DANGLE.@@@", "FIFO.@@@", "TWO.@@@", "DIR", "RO.ZIP"})
    EXPECT_EQ(dos_file_exists, rename_file_new("COPY.$$$", taken)) << taken;
  expect_untouched("renames");
  EXPECT_EQ("a leftover of ours", read_file(c + "/OWN.@@@"));
  EXPECT_EQ("copy", read_file(c + "/COPY.$$$"));
  EXPECT_EQ(dos_path_not_found, rename_file_new("COPY.$$$", "\\NODIR\\X.ZIP"));
  // The old name is resolved first, so a missing or read-only source is reported before the new
  // name is looked at.
  EXPECT_EQ(dos_file_not_found, rename_file_new("NONE.$$$", "X.ZIP"));
  EXPECT_EQ(dos_access_denied, rename_file_new("RO.ZIP", "X.ZIP"));
  EXPECT_EQ(dos_access_denied, rename_file_new("COPY.$$$", "D:\\COPY.ZIP"));  // another file system
  EXPECT_EQ(0, rename_file_new("COPY.$$$", "Fresh.Zip"));
  EXPECT_EQ("copy", read_file(c + "/Fresh.Zip"));  // a new name keeps the case given
  EXPECT_FALSE(std::filesystem::exists(c + "/COPY.$$$"));
}

// Runs in the child of the exit test, as the lowered limit would stay with the process. A limit of
// 3 allows only descriptors 0 to 2, which the standard streams hold, so the open fails; the DOS
// error travels back as the exit status.
[[noreturn]] void open_with_three_handles(const char* name) {
  struct rlimit limit = {3, 3};
  setrlimit(RLIMIT_NOFILE, &limit);
  byte_file f;
  _exit(byte_open_read(f, name));
}

TEST(byte_file_limits, no_handle_free) {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array.
  char name[] = "/tmp/vkbl-XXXXXX";
  std::string dir = mkdtemp(name);
  write_file(dir + "/A.BIN", "a");
  setenv("VORKELT_DRIVES", ("C=" + dir).c_str(), 1);
  ASSERT_EQ(0, chdir(dir.c_str()));
  // Done before the child lowers its limit, so that the open of A.BIN is what runs out of
  // descriptors and not the start of the drives.
  start_drives();
  EXPECT_EXIT(open_with_three_handles("A.BIN"), ::testing::ExitedWithCode(dos_no_handle_free), "");
  ASSERT_EQ(0, chdir("/"));
  std::filesystem::remove_all(dir);
}

}  // namespace
