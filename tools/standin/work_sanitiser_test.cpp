// The work-directory sanitiser on a real folder holding every kind of entry.
#include "tools/standin/work_sanitiser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>

#include <string>
#include <vector>

#include "tools/standin/standin_test_support.h"

namespace {

using namespace standin;
using namespace test_support;

TEST(Sanitiser, LeavesOnlyOrdinaryFilesTheDosSideCanSee) {
  std::string dir = make_scratch_dir("sanitise");
  std::string outside = make_scratch_dir("outside");
  write_file(outside + "/TARGET.TXT", "outside");
  // Mode 0600 differs from the 0644 the sanitiser sets, so a mode change that reached this file
  // through either link would be visible at the end.
  chmod((outside + "/TARGET.TXT").c_str(), 0600);
  write_file(dir + "/GOOD.EXE", "g");
  write_file(dir + "/LOCKED.COM", "l");
  // The sanitiser changes modes by name without opening the file, so mode 0 does not stop it.
  chmod((dir + "/LOCKED.COM").c_str(), 0);
  write_file(dir + "/RO.EXE", "r");
  chmod((dir + "/RO.EXE").c_str(), 0444);
  write_file(dir + "/ATTR.EXE", "a");
  setxattr((dir + "/ATTR.EXE").c_str(), "user.DOSATTRIB", "0x06", 4, 0);  // may be unsupported: fine
  symlink((outside + "/TARGET.TXT").c_str(), (dir + "/LINK.EXE").c_str());
  link((outside + "/TARGET.TXT").c_str(), (dir + "/HARD.EXE").c_str());
  mkfifo((dir + "/FIFO.EXE").c_str(), 0644);
  mkdir((dir + "/SUB").c_str(), 0755);
  write_file(dir + "/SUB/INNER.EXE", "i");
  // A folder with mode 0 cannot be listed by an ordinary user, so the removal has to set 0700
  // before it opens each folder.
  mkdir((dir + "/SUB/DEEPER").c_str(), 0);
  write_file(dir + "/longfilename.exe", "1");
  // Both long names cut to LONGFILE.EXE. The one handled second gets "~1", which leaves six
  // characters of the base: LONGFI~1.EXE. Which file that is depends on the folder's order, so
  // only names are compared.
  write_file(dir + "/longfilename2.exe", "2");
  write_file(dir + "/.hidden.com", "h");
  // A backslash is an ordinary character in a host file name, so this is one file in dir. Only the
  // part after the last backslash is used for the new name, EVIL.EXE.
  write_file(dir + "/..\\..\\EVIL.EXE", "e");
  write_file(dir + "/sp ace.exe", "s");
  int files = -1;
  std::string error;
  ASSERT_TRUE(sanitise_work_dir(dir, files, error)) << error;
  std::vector<std::string> expected = {"ATTR.EXE",     "EVIL.EXE",     "GOOD.EXE", "HIDDEN.COM", "LOCKED.COM",
                                       "LONGFILE.EXE", "LONGFI~1.EXE", "RO.EXE",   "SPACE.EXE"};
  std::vector<std::string> got = folder_names(dir);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(expected, got);
  EXPECT_EQ(9, files);
  for (const std::string& name : got) {
    struct stat st;
    ASSERT_EQ(0, lstat((dir + "/" + name).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(0644u, st.st_mode & 0777) << name;
    // A size of 0 only asks for the attribute's length, so a negative result means that the
    // attribute cannot be read back.
    EXPECT_LT(lgetxattr((dir + "/" + name).c_str(), "user.DOSATTRIB", nullptr, 0), 0) << name;
  }
  // The file behind the link and the hard link was not touched.
  struct stat target;
  ASSERT_EQ(0, stat((outside + "/TARGET.TXT").c_str(), &target));
  EXPECT_EQ(0600u, target.st_mode & 0777);
  // A count of 1 shows that HARD.EXE was removed as a name only, leaving the outside file in
  // place.
  EXPECT_EQ(1u, target.st_nlink);
  remove_tree(dir);
  remove_tree(outside);
}

TEST(Sanitiser, MissingFolderIsAnError) {
  int files = 0;
  std::string error;
  // The folder cannot be opened, and the error starts with the path that was passed in.
  EXPECT_FALSE(sanitise_work_dir("/tmp/vorkelt-no-such-folder-here", files, error));
  EXPECT_NE(std::string::npos, error.find("/tmp/vorkelt-no-such-folder-here"));
}

}  // namespace
