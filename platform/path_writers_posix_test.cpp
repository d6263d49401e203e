/*
 * Runs probe_path_writers against real files, folders and links in a temporary tree mapped as
 * drive C. The fixture builds and removes that tree around each test. One test sets owner, mode
 * and ACL on single entries from a table and compares the probe's answer field by field; the other
 * raises the step count until the probe returns false and compares the places passed on the way.
 * ACLs are written as raw attribute bytes, so the probe's decoder meets what the kernel hands
 * back.
 */
#include "platform/path_writers.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace {

class path_writers_test : public ::testing::Test {
 protected:
  std::string c;  // drive C, below /tmp
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/vkpw-XXXXXX";
    c = mkdtemp(name);
    setenv("VORKELT_DRIVES", ("C=" + c).c_str(), 1);
    // A failed ASSERT leaves SetUp here, before start_drives.
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    // Step out first, so the process isn't left standing in a removed directory.
    ASSERT_EQ(0, chdir("/"));
    std::filesystem::remove_all(c);
  }
};

// An access ACL in the kernel's form: entries of tag, permissions, id.
struct acl_entry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};
// The kernel accepts entries only in tag order, and wants a mask once a user or group is named.
bool set_access_acl(const std::string& path, const std::vector<acl_entry>& entries) {
  std::string bytes;
  // Low byte first: a named_user entry with permissions 6 and id 4321 (0x10e1) becomes 02 00 06 00
  // e1 10 00 00, the eight bytes the probe steps by.
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const acl_entry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}
constexpr uint16_t user_obj = 0x01, named_user = 0x02, group_obj = 0x04, named_group = 0x08, mask = 0x10, other = 0x20;
// For entries that name nobody; the probe looks at the id of named_user entries only.
constexpr uint32_t no_id = 0xffffffffu;

TEST_F(path_writers_test, owner_mode_and_acl_of_the_place_itself) {
  struct case_row {
    const char* name;
    bool directory;
    unsigned mode;
    unsigned owner;              // 0: root, as the tests run
    std::vector<acl_entry> acl;  // empty: none
    bool trusted, group, others, acl_writes, sticky;
  } rows[] = {
      {"OWN.TXT", false, 0644, 0, {}, true, false, false, false, false},
      {"GROUPW.TXT", false, 0664, 0, {}, true, true, false, false, false},
      {"WORLDW.TXT", false, 0666, 0, {}, true, true, true, false, false},
      {"THEIRS.TXT", false, 0600, 4321, {}, false, false, false, false, false},
      {"OWNDIR", true, 0755, 0, {}, true, false, false, false, false},
      {"OPENDIR", true, 0777, 0, {}, true, true, true, false, false},
      {"STICKY", true, 01777, 0, {}, true, true, true, false, true},
      // A named user's write, let through by the mask.
      {"ACLUSER.TXT",
       false,
       0640,
       0,
       {{user_obj, 6, no_id}, {named_user, 6, 4321}, {group_obj, 4, no_id}, {mask, 6, no_id}, {other, 4, no_id}},
       true,
       false,
       false,
       true,
       false},
      // The mask takes the named group's write away: nobody else writes.
      {"ACLMASK.TXT",
       false,
       0640,
       0,
       {{user_obj, 6, no_id}, {group_obj, 4, no_id}, {named_group, 6, 4321}, {mask, 4, no_id}, {other, 4, no_id}},
       true,
       false,
       false,
       false,
       false},
      // The mode's group bits are the mask; the owning group itself reads only.
      {"ACLGROUP.TXT",
       false,
       0660,
       0,
       {{user_obj, 6, no_id}, {group_obj, 4, no_id}, {named_group, 6, 4321}, {mask, 6, no_id}, {other, 4, no_id}},
       true,
       false,
       false,
       true,
       false},
  };
  for (const auto& row : rows) {
    std::string path = c + "/" + row.name;
    if (row.directory)
      ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << row.name;
    else
      std::ofstream(path) << "x";
    // The umask trims the modes given at creation, so the exact bits are set here.
    ASSERT_EQ(0, chmod(path.c_str(), row.mode)) << row.name;
    if (row.owner != 0) {
      ASSERT_EQ(0, chown(path.c_str(), row.owner, row.owner)) << row.name;
    }
    // Comes after chmod, which would otherwise rewrite the ACL's mask.
    if (!row.acl.empty() && !set_access_acl(path, row.acl)) {
      ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << row.name << ": " << strerror(errno);
      continue;  // a file system without ACLs
    }
    path_writers found;
    // The name has no drive letter, so it resolves through the current drive and its current
    // directory.
    ASSERT_TRUE(probe_path_writers(row.name, 0, found)) << row.name;
    EXPECT_TRUE(found.found) << row.name;
    EXPECT_EQ(std::string("C:\\") + row.name, found.place.c_str());
    EXPECT_EQ(row.directory, found.directory) << row.name;
    EXPECT_EQ(row.owner, found.owner) << row.name;
    EXPECT_EQ(row.trusted, found.owner_trusted) << row.name;
    EXPECT_EQ(row.group, found.group_writes) << row.name;
    EXPECT_EQ(row.others, found.others_write) << row.name;
    // ACLUSER.TXT: 6 & mask 6 & write bit 2 is 2, a write; ACLMASK.TXT: 6 & 4 & 2 is 0, none.
    EXPECT_EQ(row.acl_writes, found.acl_writes) << row.name;
    EXPECT_EQ(row.sticky, found.sticky) << row.name;
  }
}

// The steps walk the real path up to "/": through a link, past the drive's
// root into host paths, a missing name judged by its folder.
TEST_F(path_writers_test, steps_climb_the_real_path_to_the_root) {
  std::filesystem::create_directories(c + "/REAL/BBS");
  ASSERT_EQ(0, symlink("REAL", (c + "/LINKED").c_str()));
  ASSERT_EQ(0, chmod((c + "/REAL").c_str(), 0777));
  std::vector<std::string> places;
  std::vector<bool> open_to_all;
  path_writers found;
  for (int step = 0; probe_path_writers("C:\\LINKED\\BBS\\MISSING.PIN", step, found); ++step) {
    places.push_back(found.place.c_str());
    open_to_all.push_back(found.others_write);
    // Step 0 is the missing file, so found is false there; each later step must be an existing
    // folder.
    EXPECT_EQ(step > 0, found.found && found.directory) << found.place.c_str();
    ASSERT_LT(step, 64);
  }
  std::vector<std::string> expected = {"C:\\REAL\\BBS\\MISSING.PIN", "C:\\REAL\\BBS", "C:\\REAL", "C:\\"};
  // Above the drive's root the host's own folders, by their host paths.
  for (std::string host = c; host != "/";) {
    // "/tmp/vkpw-ab" gives "/tmp", then an empty string that stands for "/".
    host = host.substr(0, host.rfind('/'));
    if (host.empty()) host = "/";
    expected.push_back(host);
  }
  EXPECT_EQ(expected, places);
  // Stops the test before index 2 is read from too short a list.
  ASSERT_GE(open_to_all.size(), 3u);
  EXPECT_TRUE(open_to_all[2]) << "C:\\REAL, reached through the link, is judged where it is";
  EXPECT_FALSE(probe_path_writers("C:\\NOWHERE\\VORKELT.PIN", 0, found)) << "no folder to judge";
}

}  // namespace
