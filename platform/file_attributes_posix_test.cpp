/*
 * Checks get_attributes against real files, links and fifos made in a scratch directory that
 * serves as drive C. The fixture makes that directory current before each test, so the bare DOS
 * names in the tables resolve inside it. One test works from mode, name and kind of file; the
 * other stores user.DOSATTRIB values on one regular file and checks which bits come through.
 */
#include "platform/file_attributes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_error.h"
#include "platform/drives.h"

namespace {

class file_attributes_test : public ::testing::Test {
 protected:
  std::string c;
  void SetUp() override {
    char name[] = "/tmp/vkfa-XXXXXX";
    c = mkdtemp(name);
    setenv("VORKELT_DRIVES", ("C=" + c).c_str(), 1);
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    // Leaves the directory first, so the process does not stand in a removed one.
    ASSERT_EQ(0, chdir("/"));
    std::filesystem::remove_all(c);
  }
  bool set_dos_attribute(const char* name, const char* value) {
    return setxattr((c + "/" + name).c_str(), "user.DOSATTRIB", value, strlen(value), 0) == 0;
  }
};

TEST_F(file_attributes_test, from_mode_name_and_kind) {
  std::ofstream(c + "/PLAIN.TXT") << "x";
  std::ofstream(c + "/RO.TXT") << "x";
  chmod((c + "/RO.TXT").c_str(), 0444);
  std::ofstream(c + "/OWNERW.TXT") << "x";
  chmod((c + "/OWNERW.TXT").c_str(), 0200);  // one write bit is enough to be writable
  std::ofstream(c + "/.profile") << "x";
  std::filesystem::create_directories(c + "/DIR");
  std::filesystem::create_directories(c + "/.cache");
  // Both links must give system alone: lstat looks at the link itself, so neither a regular target
  // nor a missing one changes the answer.
  symlink("PLAIN.TXT", (c + "/LINK.TXT").c_str());
  symlink("nowhere", (c + "/DANGLING").c_str());
  mkfifo((c + "/FIFO").c_str(), 0644);
  struct {
    const char* name;
    int error;
    int attributes;
  } cases[] = {
      {"PLAIN.TXT", 0, attr_archive},
      {"plain.txt", 0, attr_archive},
      {"RO.TXT", 0, attr_archive | attr_read_only},
      {"OWNERW.TXT", 0, attr_archive},
      {".profile", 0, attr_archive | attr_hidden},
      {"DIR", 0, attr_directory},
      {".cache", 0, attr_directory | attr_hidden},
      {"LINK.TXT", 0, attr_system},
      {"DANGLING", 0, attr_system},
      {"FIFO", 0, attr_system},
      {"\\", 0, attr_directory},
      {"MISSING", dos_file_not_found, 0},
      {"NODIR\\X", dos_path_not_found, 0},
      {"PLAIN.TXT\\X", dos_path_not_found, 0},
      {"PL*.TXT", dos_file_not_found, 0},
  };
  for (const auto& t : cases) {
    int attributes = -1;
    EXPECT_EQ(t.error, get_attributes(t.name, attributes)) << t.name;
    if (t.error == 0) {
      EXPECT_EQ(t.attributes, attributes) << t.name;
    }
  }
}

TEST_F(file_attributes_test, from_the_dos_attribute) {
  // Only bits 0x02 and 0x04 are taken from the value. 0x27 is 0x20 + 4 + 2 + 1, of which 6 is
  // kept, and archive comes from F.TXT being a regular file.
  struct {
    const char* value;
    int attributes;
  } cases[] = {
      {"0x22", attr_archive | attr_hidden},
      {"0x24", attr_archive | attr_system},
      {"0x27", attr_archive | attr_hidden | attr_system},  // read-only only from the mode
      {"0X2", attr_archive | attr_hidden},
      {"0x20", attr_archive},
      {"hello", attr_archive},
      {"0x", attr_archive},
      {"\x02", attr_archive},  // not the text form
  };
  for (const auto& t : cases) {
    std::ofstream(c + "/F.TXT") << "x";
    // The skip ends the whole test, so the NUL case below is not run either.
    if (!set_dos_attribute("F.TXT", t.value)) GTEST_SKIP() << "no user extended attributes here";
    int attributes = -1;
    EXPECT_EQ(0, get_attributes("F.TXT", attributes)) << t.value;
    EXPECT_EQ(t.attributes, attributes) << t.value;
  }
  // The length 5 counts the stored NUL. Parsing stops there as at any character that is no hex
  // digit, leaving 2, hidden.
  std::string with_nul("0x02\0", 5);
  ASSERT_EQ(0, setxattr((c + "/F.TXT").c_str(), "user.DOSATTRIB", with_nul.data(), with_nul.size(), 0));
  int attributes = -1;
  EXPECT_EQ(0, get_attributes("F.TXT", attributes));
  EXPECT_EQ(attr_archive | attr_hidden, attributes);
}

}  // namespace
