/*
 * Exercises the wildcard searches against real files in an UPLOAD directory on the scratch C
 * drive. A search fills the global search_list, list_archives copies it into archive_list and
 * prints it, and the tests compare both the entries and the captured output. The lists outlive a
 * single test and a search overwrites only the entries it fills, so every search here is preceded
 * by clear_search_list.
 */
#include "screener/name_lists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "screener/batch_test_drive.h"
#include "screener/screener_state.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

short_string<255> pattern_of(const char* text) {
  short_string<255> p;
  p.assign(text);
  return p;
}

class name_lists : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_test_drive();
    mkdir((drive_c() + "/UPLOAD").c_str(), 0755);
  }
  void add(const std::string& name) { write_file(drive_c() + "/UPLOAD/" + name, "x"); }
};

TEST_F(name_lists, lists_ordinary_files_in_creation_order_and_numbers_them) {
  // FOO goes in before BAR so that creation order differs from alphabetical order; a sorted
  // listing would fail below.
  add("FOO.ZIP");
  add("BAR.ZIP");
  add("RO.ZIP");
  chmod((drive_c() + "/UPLOAD/RO.ZIP").c_str(), 0444);
  add(".HIDDEN.ZIP");
  mkdir((drive_c() + "/UPLOAD/SUB.ZIP").c_str(), 0755);
  add("OTHER.ARJ");
  add("long-name-upload.zip");  // not an 8.3 name: invisible

  clear_search_list();
  clear_archive_list();
  // The lower-case pattern also has to match the upper-case names.
  EXPECT_FALSE(find_files(pattern_of("C:\\UPLOAD\\*.zip")));
  testing::internal::CaptureStdout();
  list_archives();
  EXPECT_EQ("1FOO.ZIP\n2BAR.ZIP\n3RO.ZIP\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("FOO.ZIP", std::string(archive_list.entries[0].c_str()));
  EXPECT_EQ("BAR.ZIP", std::string(archive_list.entries[1].c_str()));
  EXPECT_EQ("RO.ZIP", std::string(archive_list.entries[2].c_str()));
  EXPECT_TRUE(archive_list.entries[3].empty());
}

TEST_F(name_lists, no_match_or_missing_directory_leaves_lists_empty_and_silent) {
  for (const char* pattern : {"C:\\UPLOAD\\*.zip", "C:\\NOWHERE\\*.zip"}) {
    // A leftover name makes the clearing matter: a search without matches stores nothing, so
    // without the clear list_archives would still print 1OLD.ZIP.
    search_list.entries[0].assign("OLD.ZIP");
    clear_search_list();
    clear_archive_list();
    EXPECT_FALSE(find_files(pattern_of(pattern))) << pattern;
    testing::internal::CaptureStdout();
    list_archives();
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << pattern;
    EXPECT_TRUE(archive_list.entries[0].empty()) << pattern;
  }
}

TEST_F(name_lists, case_twins_are_both_listed) {
  add("FOO.ZIP");
  add("foo.zip");
  clear_search_list();
  // The repeat check in find_files compares each name with the entry before it. If it ignored
  // case, foo.zip would be stored empty and the list would end after one name.
  find_files(pattern_of("C:\\UPLOAD\\*.ZIP"));
  EXPECT_EQ("FOO.ZIP", std::string(search_list.entries[0].c_str()));
  EXPECT_EQ("foo.zip", std::string(search_list.entries[1].c_str()));
  EXPECT_TRUE(search_list.entries[2].empty());
}

TEST_F(name_lists, clearing_leaves_entry_255_alone) {
  // 254 is the last index the clearing loops reach and 255 the first they leave.
  search_list.entries[254].assign("A.ZIP");
  search_list.entries[255].assign("KEEP.ZIP");
  archive_list.entries[255].assign("KEEP.ZIP");
  clear_search_list();
  clear_archive_list();
  EXPECT_TRUE(search_list.entries[254].empty());
  EXPECT_EQ("KEEP.ZIP", std::string(search_list.entries[255].c_str()));
  EXPECT_EQ("KEEP.ZIP", std::string(archive_list.entries[255].c_str()));
}

TEST_F(name_lists, more_than_254_matches_stores_254_and_reports_the_rest) {
  char name[16];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "A%05d.ZIP", i);
    add(name);
  }
  search_list.entries[255].assign("MARK");
  clear_search_list();
  clear_archive_list();
  // A00000 to A00253 fill the 254 places; the search returns true on meeting the 255th match,
  // before storing it.
  EXPECT_TRUE(find_files(pattern_of("C:\\UPLOAD\\*.ZIP")));
  EXPECT_EQ("A00253.ZIP", std::string(search_list.entries[253].c_str()));
  EXPECT_TRUE(search_list.entries[254].empty());
  EXPECT_EQ("MARK", std::string(search_list.entries[255].c_str())) << "nothing is stored past the list";
  testing::internal::CaptureStdout();
  list_archives();
  std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, listing.find("\n254A00253.ZIP\n"));
  // Stored names stop at A00253 and numbers at 254, so the digits 255 could only come from a line
  // too many.
  EXPECT_EQ(std::string::npos, listing.find("255"));

  // Exactly 254 is no overflow.
  remove_tree(drive_c() + "/UPLOAD/A00299.ZIP");
  // With A00299 already gone, this removes A00254 to A00298, 45 more files, and leaves 254 of the
  // 300.
  for (int i = 254; i < 299; ++i) {
    std::snprintf(name, sizeof name, "A%05d.ZIP", i);
    remove_tree(drive_c() + "/UPLOAD/" + name);
  }
  clear_search_list();
  // The search runs out of files right after the last place is filled, so the capacity check never
  // sees another match.
  EXPECT_FALSE(find_files(pattern_of("C:\\UPLOAD\\*.ZIP")));
  EXPECT_EQ("A00253.ZIP", std::string(search_list.entries[253].c_str()));
}

// Uploads their take would refuse (one link too many, a device's name)
// are counted and take no place: the 254 places go to the uploads found
// after them, and the list still ends inside its bound.
TEST_F(name_lists, refused_uploads_are_counted_and_take_no_places) {
  const std::string up = drive_c() + "/UPLOAD/";
  write_file(drive_c() + "/ELSEWHERE", "one file, many names");
  char name[16];
  // 255 links are more than the 254 places, so if refused names were stored, no S name would fit.
  for (int i = 0; i < 255; ++i) {
    std::snprintf(name, sizeof name, "L%03d.ZIP", i);
    ASSERT_EQ(0, link((drive_c() + "/ELSEWHERE").c_str(), (up + name).c_str())) << name;
  }
  add("CON.ZIP");
  for (int i = 0; i < name_list_capacity; ++i) {
    std::snprintf(name, sizeof name, "S%03d.ZIP", i);
    add(name);
  }
  // The search yields bare names and pin_judge gets them as they are, so UPLOAD must be the
  // current directory.
  ASSERT_EQ(dos_ok, change_dir("C:\\UPLOAD"));
  clear_search_list();
  clear_archive_list();
  // Starting from -1 shows that the search sets both counts itself.
  int passed_over = -1;
  int refused = -1;
  EXPECT_FALSE(find_waiting_archives(pattern_of("C:\\UPLOAD\\*.ZIP"), passed_over, refused));
  EXPECT_EQ(0, passed_over);
  // 255 linked names plus CON.ZIP.
  EXPECT_EQ(256, refused);
  EXPECT_EQ("S000.ZIP", std::string(search_list.entries[0].c_str()));
  EXPECT_EQ("S253.ZIP", std::string(search_list.entries[253].c_str()));
  EXPECT_TRUE(search_list.entries[254].empty());

  // One more that can be screened is more than a pass takes.
  add("S254.ZIP");
  clear_search_list();
  EXPECT_TRUE(find_waiting_archives(pattern_of("C:\\UPLOAD\\*.ZIP"), passed_over, refused));
  // Still 256 and not 512, because each search starts its counts from zero. The refused names were
  // created first, so they are all counted before the full list ends the search early.
  EXPECT_EQ(256, refused);
  EXPECT_TRUE(search_list.entries[254].empty());
}

}  // namespace
