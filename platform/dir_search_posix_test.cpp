/*
 * Runs find_first and find_next over real files in a scratch directory mapped to drive C, checking
 * order, name filtering, attribute bits and error codes. The fixture maps the drive and moves the
 * process into that directory before each test, so relative patterns start there. Lists of matches
 * come from one helper that drains a search and checks how it ends. The search state is
 * process-wide, so a new search discards the one before it.
 */
#include "platform/dir_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/file_attributes.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// Creates a file whose creation time is later than that of every file made
// before it: file times come from the coarse clock, so wait for its tick.
void make_file_after_the_last(const std::string& path) {
  // The temporary stream closes at the end of this statement, so the file is written before its
  // stamp is read.
  std::ofstream(path) << "x";
  struct statx sx;
  ASSERT_EQ(0, statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx));
  statx_timestamp made = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Strictly later, down to the nanosecond: on an equal reading the next file could get the same
    // stamp, and names would decide the order.
    if (now.tv_sec > made.tv_sec || (now.tv_sec == made.tv_sec && now.tv_nsec > static_cast<long>(made.tv_nsec))) break;
  }
}

// Collects names until a call returns nonzero. That code must be 18, so a missing directory fails
// here instead of passing as an empty list.
std::vector<std::string> search(const char* pattern, int attributes) {
  std::vector<std::string> names;
  short_string<12> name;
  int rc = find_first(pattern, attributes, name);
  while (rc == 0) {
    names.emplace_back(name.c_str());
    rc = find_next(name);
  }
  EXPECT_EQ(dos_no_more_files, rc) << pattern;
  // The search went inactive at its end, so one more call gives 18 again.
  EXPECT_EQ(dos_no_more_files, find_next(name));
  return names;
}

class dir_search_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("dir-search");
  void SetUp() override {
    std::filesystem::create_directories(c + "/UPLOAD");
    setenv("VORKELT_DRIVES", ("C=" + c).c_str(), 1);
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    // Leaves the scratch directory before deleting it, so the process is not left in a removed
    // directory.
    ASSERT_EQ(0, chdir("/"));
    std::filesystem::remove_all(c);
  }
};

using names = std::vector<std::string>;

TEST_F(dir_search_test, matches_come_in_creation_order) {
  // By name alone B.ARJ would come first and alpha.zip last, so only a sort by time gives the
  // expected lists.
  for (const char* n : {"ZED.ZIP", "alpha.zip", "Mid.Zip", "B.ARJ"}) make_file_after_the_last(c + "/UPLOAD/" + n);
  EXPECT_EQ((names{"ZED.ZIP", "alpha.zip", "Mid.Zip"}), search("C:\\UPLOAD\\*.ZIP", attr_archive));
  // A later rename does not change the creation time of the file.
  std::filesystem::rename(c + "/UPLOAD/ZED.ZIP", c + "/UPLOAD/ZZZ.ZIP");
  EXPECT_EQ((names{"ZZZ.ZIP", "alpha.zip", "Mid.Zip", "B.ARJ"}), search("upload/*.*", attr_archive));
}

// More matches than one search holds at a time: all of them come, each once,
// in creation order (names break ties within one clock tick).
TEST_F(dir_search_test, a_crowded_directory_comes_whole_and_in_order) {
  struct made {
    long long seconds, nanoseconds;
    std::string name;
  };
  std::vector<made> files;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    // 7919 modulo 600 is 119, which shares no factor with 600: the numbers run 0, 119, 238 and so
    // on, hitting each of 000 to 599 once.
    snprintf(name, sizeof name, "F%03d.TXT", (i * 7919) % 600);  // created out of name order
    std::string path = c + "/UPLOAD/" + name;
    std::ofstream(path) << "x";
    struct statx sx;
    ASSERT_EQ(0, statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx));
    statx_timestamp t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    files.push_back({t.tv_sec, t.tv_nsec, name});
  }
  std::sort(files.begin(), files.end(), [](const made& a, const made& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return a.name < b.name;
  });
  names expected;
  for (const made& f : files) expected.push_back(f.name);
  // With a window of 256, the 600 matches take three reads of the directory, giving 256, 256 and
  // 88. A name lost or repeated where two windows meet would show here.
  EXPECT_EQ(expected, search("C:\\UPLOAD\\*.TXT", attr_archive));
}

TEST_F(dir_search_test, only_83_names_are_seen) {
  // Rejected are bases over eight characters, an extension over three, a second dot, a leading or
  // trailing dot, a space and a plus sign.
  const char* files[] = {"GOOD.ZIP",     "this_is_long.zip", "a.b.zip", "FOO.",
                         ".hidden.zip",  "MY FILE.ZIP",      "x+y.zip", "NOEXT",
                         "ABCDEFGH.ZIP", "ABCDEFGHI.ZIP",    "A.ZIPX"};
  for (const char* n : files) std::ofstream(c + "/UPLOAD/" + n) << "x";
  names all = search("\\UPLOAD\\*.*", attr_archive);
  // These files are made without waiting for the clock, so their order may vary between runs;
  // sorting removes that.
  std::sort(all.begin(), all.end());
  EXPECT_EQ((names{"ABCDEFGH.ZIP", "GOOD.ZIP", "NOEXT"}), all);
  // A template without a dot matches only names without an extension.
  EXPECT_EQ((names{"NOEXT"}), search("\\UPLOAD\\*", attr_archive));
  EXPECT_EQ((names{"GOOD.ZIP"}), search("\\UPLOAD\\g??d.zip", attr_archive));
  EXPECT_EQ((names{"GOOD.ZIP"}), search("\\UPLOAD\\GOOD.ZIP", attr_archive));
}

TEST_F(dir_search_test, attribute_filter) {
  std::string u = c + "/UPLOAD/";
  std::ofstream(u + "PLAIN.ZIP") << "x";
  std::ofstream(u + "RO.ZIP") << "x";
  chmod((u + "RO.ZIP").c_str(), 0444);
  std::filesystem::create_directories(u + "SUB.ZIP");
  symlink("PLAIN.ZIP", (u + "LINK.ZIP").c_str());
  mkfifo((u + "PIPE.ZIP").c_str(), 0644);
  std::ofstream(u + "HID.ZIP") << "x";
  bool xattrs = setxattr((u + "HID.ZIP").c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;

  auto sorted = [](names n) {
    std::sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ((names{"PLAIN.ZIP", "RO.ZIP"}), sorted(search("UPLOAD\\*.ZIP", attr_archive)));
  // The archive bit is not needed for ordinary files: only hidden, system and directory bits can
  // exclude an entry.
  EXPECT_EQ((names{"PLAIN.ZIP", "RO.ZIP", "SUB.ZIP"}), sorted(search("UPLOAD\\*.ZIP", attr_directory)));
  // Symbolic links and pipes count as system files, so they appear only when that bit is asked
  // for.
  EXPECT_EQ((names{"LINK.ZIP", "PIPE.ZIP", "PLAIN.ZIP", "RO.ZIP"}), sorted(search("UPLOAD\\*.ZIP", attr_system)));
  if (xattrs) {
    EXPECT_EQ((names{"HID.ZIP", "PLAIN.ZIP", "RO.ZIP"}), sorted(search("UPLOAD\\*.ZIP", attr_hidden)));
    EXPECT_EQ((names{"HID.ZIP", "LINK.ZIP", "PIPE.ZIP", "PLAIN.ZIP", "RO.ZIP", "SUB.ZIP"}),
              sorted(search("UPLOAD\\*.ZIP", attr_hidden | attr_system | attr_directory)));
  }
}

TEST_F(dir_search_test, failures) {
  short_string<12> name;
  // A leftover name must not survive a failed find_first, which clears it before looking at the
  // pattern.
  name.assign("stale");
  EXPECT_EQ(dos_path_not_found, find_first("\\NODIR\\*.*", attr_archive, name));
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(dos_no_more_files, find_next(name));
  std::ofstream(c + "/UPLOAD/FILE.TXT") << "x";
  EXPECT_EQ(dos_path_not_found, find_first("\\UPLOAD\\FILE.TXT\\*.*", attr_archive, name));
  EXPECT_EQ(dos_path_not_found, find_first("E:\\*.*", attr_archive, name));
  EXPECT_EQ(dos_no_more_files, find_first("\\UPLOAD\\*.ZIP", attr_archive, name));
  // Nothing follows the last separator, so the template is empty: the directory exists, hence 18
  // and not 3, although it holds FILE.TXT.
  EXPECT_EQ(dos_no_more_files, find_first("\\UPLOAD\\", attr_archive, name));
  EXPECT_EQ(0, find_first("C:\\UPLOAD\\*.*", attr_archive, name));
  EXPECT_EQ("FILE.TXT", std::string(name.c_str()));
  ASSERT_EQ(0, change_dir("UPLOAD"));
  // The split stops after the colon, leaving "C:" as the directory, which means the drive's
  // current one, now UPLOAD.
  EXPECT_EQ((names{"FILE.TXT"}), search("C:*.TXT", attr_archive));
  EXPECT_EQ((names{"FILE.TXT"}), search("*.*", attr_archive));
  EXPECT_EQ((names{}), search("\\*.*", attr_archive));  // the root holds only UPLOAD
}

}  // namespace
