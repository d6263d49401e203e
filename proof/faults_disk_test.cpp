// Small file systems that fill up (a tmpfs mounted by the test): a
// destination too small for the free-space threshold or for the copy, and a
// target directory whose work directory fills during the extraction.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "proof/faults_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

const char disk_write_error[] = "Danger! Disk-write error-halting!!!";
const char insufficient_space[] = "Warning! Insufficient drive space in target directory-halting!";
const char not_moved_line[] = "Warning!-file FULL.ZIP NOT MOVED -testing suppressed / archive error!";

std::string random_bytes(size_t n, unsigned seed, int alphabet = 256) {
  std::string bytes(n, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(alphabet == 256 ? random() : 'a' + random() % alphabet);
  return bytes;
}

// A zip of a small program and a large stored file, made with zip.
upload make_large_upload(const fault_drive& drive, const std::string& name, size_t size) {
  std::string make = drive.base + "/make";
  mkdir(make.c_str(), 0755);
  write_file(make + "/P1.EXE", "MZ a small program\r\n");
  write_file(make + "/LARGE.DAT", random_bytes(size, 7));
  make_with_tool(make, {"zip", "-q", "-0", name, "P1.EXE", "LARGE.DAT"});
  upload u;
  u.name = name;
  u.bytes = read_file(make + "/" + name);
  u.screened = recommented_bytes(drive, name, u.bytes);
  u.passes = true;
  return u;
}

class faults_disk : public ::testing::Test {
 protected:
  fault_drive drive;
  std::string mounted;
  void SetUp() override {
    drive = make_fault_drive("disk");
    std::string why;
    if (!can_mount_tmpfs(drive.base + "/probe", why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (!mounted.empty()) unmount(mounted);
    remove_fault_drive(drive);
  }
  // D: on a tmpfs of `bytes`, D:\FILES the destination.
  void small_destination(long long bytes) {
    mounted = drive.base + "/d";
    std::string error = mount_tmpfs(mounted, bytes);
    ASSERT_EQ("", error);
    mkdir((mounted + "/FILES").c_str(), 0755);
    drive.files = mounted + "/FILES";
    drive.drives["D"] = mounted;
    drive.values[13] = "D:\\FILES";
    write_fault_configuration(drive);
  }
};

struct small_destination_case {
  const char* name;
  long long tmpfs_bytes;
  size_t archive_data;
  const char* message;
  bool copy_begun;  // the report of the test is written, the move began
};

void PrintTo(const small_destination_case& c, std::ostream* os) { *os << c.name; }

class faults_small_destination : public faults_disk, public ::testing::WithParamInterface<small_destination_case> {};

TEST_P(faults_small_destination, stops_with_the_source_intact_and_nothing_published) {
  const small_destination_case& c = GetParam();
  small_destination(c.tmpfs_bytes);
  upload big = make_large_upload(drive, "LARGE.ZIP", c.archive_data);
  place_uploads(drive, {big});

  run_outcome r = run_fault_screener(drive, "");
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(std::string(c.message) + "\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Runtime error")) << r.out;
  // The re-comment's new end was only offered to the move, which stopped:
  // the upload stays byte for byte as it came.
  EXPECT_EQ(fingerprint(big.bytes), fingerprint(read_file(drive.upload + "/LARGE.ZIP")))
      << "the source must stay complete";
  EXPECT_EQ(std::vector<std::string>{}, folder_entries(drive.files)) << "nothing may stay in the destination";

  // With room on the destination the next run picks the archive up.
  std::string options = "size=64m";
  ASSERT_EQ(0, mount("vorkelt-proof", mounted.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()))
      << std::strerror(errno);
  r = run_fault_screener(drive, "");
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Dir(s) already present")) << "nothing a stopped run left asks\n" << r.out;
  EXPECT_FALSE(path_exists(drive.upload + "/LARGE.ZIP"));
  EXPECT_EQ(fingerprint(big.screened), fingerprint(read_file(drive.files + "/LARGE.ZIP")));
  EXPECT_EQ(std::vector<std::string>{"LARGE.ZIP"}, folder_entries(drive.files));
}

const small_destination_case small_destination_cases[] = {
    // 2 MiB passes the 1,500,000-byte threshold; 3 MiB of archive do not fit.
    {"fills_during_the_copy", 2 << 20, 3 << 20, disk_write_error, true},
    {"below_the_threshold", 1 << 20, 64 << 10, insufficient_space, false},
};

INSTANTIATE_TEST_SUITE_P(tmpfs, faults_small_destination, ::testing::ValuesIn(small_destination_cases),
                         [](const ::testing::TestParamInfo<small_destination_case>& info) {
                           return std::string(info.param.name);
                         });

// The work directory lies inside the target directory; on a full disk the
// extraction breaks off, and an archive whose members could not be
// extracted has not been scanned: it is held.
TEST_F(faults_disk, work_directory_full_during_extraction_holds_the_archive) {
  std::string make = drive.base + "/make";
  mkdir(make.c_str(), 0755);
  // Letters from a small alphabet pack about two to one: well inside the
  // stand-ins' ratio limit, and twice the archive's size when extracted.
  write_file(make + "/HUGE.EXE", "MZ" + random_bytes(6 << 20, 11, 16));
  make_with_tool(make, {"zip", "-q", "FULL.ZIP", "HUGE.EXE"});
  std::string original = read_file(make + "/FULL.ZIP");
  ASSERT_GT(original.size(), 2u << 20);
  ASSERT_LT(original.size(), 4u << 20);

  mounted = drive.upload;
  ASSERT_EQ("", mount_tmpfs(mounted, 6 << 20));
  write_file(drive.upload + "/FULL.ZIP", original);

  run_outcome r = run_fault_screener(drive, "");
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("could not be extracted")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Moving FULL.ZIP")) << r.out;
  EXPECT_EQ(std::vector<std::string>{}, folder_entries(drive.files)) << "published unscanned";
  std::string held = read_file(drive.upload + "/FULL.ZIP");
  EXPECT_TRUE(held == original || held == recommented_bytes(drive, "FULL.ZIP", original))
      << "the held archive is damaged: " << fingerprint(held);
  std::string log = read_file(drive.bbs + "/VORKELT.LOG");
  EXPECT_NE(std::string::npos, log.find(not_moved_line)) << log;
  EXPECT_EQ(std::vector<std::string>{"FULL.ZIP"}, folder_entries(drive.upload)) << "the work directory is not gone";
}

}  // namespace
