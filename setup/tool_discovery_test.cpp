/*
 * Checks how a program name becomes a full DOS path, first over a list of directories, then over
 * the host's search path, and last in the configuration slots. The lookups return nothing: they
 * leave their answer in the shared found_path, empty when nothing matched, so each check reads it
 * before the next call. The host path and the slots are shared as well, so tests set them before
 * use and put the host path back to empty afterwards.
 */
#include "setup/tool_discovery.h"

#include <gtest/gtest.h>

#include "config/config_record.h"
#include "setup/setup_state.h"
#include "setup/setup_test_drive.h"

namespace {

short_string<255> text(const char* s) {
  short_string<255> t;
  t.assign(s);
  return t;
}

struct search_case {
  const char* name;
  const char* file_name;
  const char* dir_list;
  const char* expected;
};

// The start directory is C:\BBS; D:'s current directory is its root.
TEST(find_in_dir_list, walks_current_directory_then_the_list) {
  // Empty entries depend on their place. "C:\TOOLS;;C:\DIRS" has one between two semicolons, which
  // stands for the root and finds C:\PAK.EXE, while the single semicolon ending "C:\TOOLS;" adds
  // no entry, so pak.exe is not found.
  const search_case cases[] = {
      {"empty list: current directory only", "pkzip.exe", "", "C:\\BBS\\PKZIP.EXE"},
      {"empty list: nothing elsewhere", "scan.exe", "", ""},
      {"current directory before the list", "pkzip.exe", "C:\\TOOLS", "C:\\BBS\\PKZIP.EXE"},
      {"found in a listed directory", "scan.exe", "C:\\TOOLS", "C:\\TOOLS\\SCAN.EXE"},
      {"first listed directory wins", "scan.exe", "C:\\LOWTOOLS;C:\\TOOLS", "C:\\LOWTOOLS\\SCAN.EXE"},
      {"directory named like the program skipped", "lha.exe", "C:\\DIRS;C:\\TOOLS", "C:\\TOOLS\\LHA.EXE"},
      {"only a directory of that name", "lha.exe", "C:\\DIRS", ""},
      {"lower-case entry", "scan.exe", "c:\\tools", "C:\\TOOLS\\SCAN.EXE"},
      {"entry ending in a backslash", "scan.exe", "C:\\TOOLS\\", "C:\\TOOLS\\SCAN.EXE"},
      {"relative entry", "arj.exe", "SUB", "C:\\BBS\\SUB\\ARJ.EXE"},
      {"dotted entry", "arj.exe", ".\\SUB\\..\\SUB\\.", "C:\\BBS\\SUB\\ARJ.EXE"},
      {"parent entry", "scan.exe", "..\\TOOLS", "C:\\TOOLS\\SCAN.EXE"},
      {"dot-dot stops at the root", "scan.exe", "\\..\\..\\TOOLS", "C:\\TOOLS\\SCAN.EXE"},
      {"empty entry is the root", "pak.exe", "C:\\TOOLS;;C:\\DIRS", "C:\\PAK.EXE"},
      {"leading empty entry is the root", "pak.exe", ";C:\\TOOLS", "C:\\PAK.EXE"},
      {"trailing semicolon adds nothing", "pak.exe", "C:\\TOOLS;", ""},
      {"other drive", "pkunzip.exe", "D:\\BIN", "D:\\BIN\\PKUNZIP.EXE"},
      {"other drive, relative", "pkunzip.exe", "d:BIN", "D:\\BIN\\PKUNZIP.EXE"},
      {"drive alone names its current directory", "arj.exe", "D:", "D:\\ARJ.EXE"},
      {"missing drive skipped", "scan.exe", "Q:\\TOOLS;C:\\TOOLS", "C:\\TOOLS\\SCAN.EXE"},
      {"missing directory skipped", "scan.exe", "C:\\NONE;C:\\TOOLS", "C:\\TOOLS\\SCAN.EXE"},
      {"not found anywhere", "arc.exe", "C:\\TOOLS;D:\\BIN;;", ""},
  };
  // One found_path serves all rows. The second row expects an empty result right after a hit, so a
  // lookup that left the old answer in place would fail here.
  for (const search_case& c : cases) {
    find_in_dir_list(text(c.file_name), text(c.dir_list));
    EXPECT_STREQ(c.expected, found_path.c_str()) << c.name;
  }
}

TEST(expand_full_path, makes_absolute_upper_case_paths) {
  // Relative names start from the drive's current directory. For "C:..\..\..\x.exe" that is
  // C:\BBS: the first ".." reaches the root, the other two stay there, and the result is C:\X.EXE.
  const struct {
    const char* candidate;
    const char* expected;
  } cases[] = {
      {"pkzip.exe", "C:\\BBS\\PKZIP.EXE"},        {"\\x.exe", "C:\\X.EXE"},
      {"c:\\a\\.\\b\\..\\x.exe", "C:\\A\\X.EXE"}, {"C:..\\..\\..\\x.exe", "C:\\X.EXE"},
      {"a/b/x.exe", "C:\\BBS\\A\\B\\X.EXE"},      {"d:x.exe", "D:\\X.EXE"},
      {"C:\\A\\\\B\\x.exe", "C:\\A\\B\\X.EXE"},
  };
  for (const auto& c : cases) {
    short_string<79> candidate;
    candidate.assign(c.candidate);
    short_string<255> full;
    expand_full_path(candidate, full);
    EXPECT_STREQ(c.expected, full.c_str()) << c.candidate;
  }
}

// The host PATH, seen in DOS form through the drive map.
TEST(find_on_path, reads_the_host_search_path) {
  // Host folders are built from the real location of the test drive, since the search path holds
  // host names separated by colons, not DOS names separated by semicolons.
  const std::string& c = test_drive_c();
  const struct {
    const char* name;
    std::string host_path;
    const char* file_name;
    const char* expected;
  } cases[] = {
      {"unset: current directory only", "", "pkzip.exe", "C:\\BBS\\PKZIP.EXE"},
      {"unset: nothing elsewhere", "", "scan.exe", ""},
      {"host folder translated", c + "/TOOLS", "scan.exe", "C:\\TOOLS\\SCAN.EXE"},
      {"lower-case host folder", c + "/lowtools", "scan.exe", "C:\\LOWTOOLS\\SCAN.EXE"},
      {"folder under no drive left out", "/usr/bin:" + c + "/TOOLS", "scan.exe", "C:\\TOOLS\\SCAN.EXE"},
      {"other drive", test_drive_d() + "/BIN", "pkunzip.exe", "D:\\BIN\\PKUNZIP.EXE"},
  };
  for (const auto& t : cases) {
    set_host_path(t.host_path);
    find_on_path(text(t.file_name));
    EXPECT_STREQ(t.expected, found_path.c_str()) << t.name;
  }
  // An empty host path keeps these folders out of the tests that run later in the same process.
  set_host_path("");
}

TEST(discover_tools, fills_the_slots_of_the_programs_found) {
  // The slots are shared, so they are emptied first; a value seen below can then come only from
  // this call.
  for (config_value& v : config.slots) v.clear();
  // pkunzip.exe is on none of these, so no pause follows.
  set_host_path(test_drive_c() + "/TOOLS");
  discover_tools();
  set_host_path("");
  // PKZIP.EXE is found although the host path names only TOOLS, because the current directory
  // C:\BBS is searched first.
  EXPECT_STREQ("C:\\BBS\\PKZIP.EXE", config.slots[slot::pkzip_path].c_str());
  EXPECT_STREQ("C:\\TOOLS\\LHA.EXE", config.slots[slot::lha_path].c_str());
  EXPECT_STREQ("C:\\TOOLS\\SCAN.EXE", config.slots[slot::scan_path].c_str());
  // These programs do exist on the test drives, but outside C:\BBS and C:\TOOLS: pak.exe in the
  // root of C:, arj.exe in C:\BBS\SUB, pkunzip.exe in D:\BIN. Their slots must stay empty.
  EXPECT_TRUE(config.slots[slot::pak_path].empty());
  EXPECT_TRUE(config.slots[slot::arj_path].empty());
  EXPECT_TRUE(config.slots[slot::pkunzip_path].empty());
}

TEST(discover_tools, leaves_a_path_longer_than_a_slot_to_its_prompt) {
  for (config_value& v : config.slots) v.clear();
  // C:\AVERYLONGFOLDERNAMEFORTHETOOLS\PAK.EXE has 41 characters; stored cut
  // it would name a file that does not exist.
  set_host_path(test_drive_c() + "/AVERYLONGFOLDERNAMEFORTHETOOLS");
  // The search alone does find the long path. This shows that the empty slot checked below is due
  // to the length and not to a failed lookup.
  find_on_path(text("pak.exe"));
  ASSERT_STREQ("C:\\AVERYLONGFOLDERNAMEFORTHETOOLS\\PAK.EXE", found_path.c_str());
  // Cleared first, so that finding it true afterwards proves discover_tools set it.
  keep_screen_once = false;
  discover_tools();
  set_host_path("");
  EXPECT_TRUE(keep_screen_once);
  keep_screen_once = false;
  EXPECT_TRUE(config.slots[slot::pak_path].empty());
  // One path that does not fit must not keep the other slots from being filled.
  EXPECT_STREQ("C:\\BBS\\PKZIP.EXE", config.slots[slot::pkzip_path].c_str());
}

}  // namespace
