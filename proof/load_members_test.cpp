// Archives with more executable members than one search stores: the
// cleaner works in passes until the work directory is empty, and the batch
// goes on to the next archive and ends cleanly.
#include <cstdio>

#include <gtest/gtest.h>

#include "proof/load_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

std::vector<member> programs(int count, char lead) {
  std::vector<member> members;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%06d.EXE", lead, i);
    members.push_back({name, "MZ member " + std::to_string(i)});
  }
  members.push_back({"READ.ME", "not extracted"});
  return members;
}

TEST(load, thousands_of_members_are_all_cleaned_away) {
  load_drive drive = make_load_drive("members");
  // Around the search list's capacity, and far past it; created in this
  // order, so screened in this order.
  struct upload_case {
    const char* name;
    int members;
  } cases[] = {{"HUGE.ZIP", 3000}, {"EXACT.ZIP", 254}, {"ONEMORE.ZIP", 255}, {"SMALL.ZIP", 1}};
  for (const upload_case& c : cases)
    write_file(drive.upload + "/" + c.name, make_stored_zip(programs(c.members, c.name[0]), load_comment));

  screener_outcome run = run_load_screener(drive, 240);
  ASSERT_EQ(0, run.exit_code) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0);

  // Split the console at each archive and count what the cleaner deleted.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const upload_case& c = cases[i];
    SCOPED_TRACE(c.name);
    size_t from = run.out.find(std::string("Proceeding to ") + c.name + "\n");
    ASSERT_NE(std::string::npos, from);
    size_t to = i + 1 < sizeof cases / sizeof cases[0]
                    ? run.out.find(std::string("Proceeding to ") + cases[i + 1].name + "\n")
                    : run.out.size();
    ASSERT_NE(std::string::npos, to);
    std::string part = run.out.substr(from, to - from);
    // Every member, and the archive's own comment, which SCAN sees as a
    // file of its own.
    EXPECT_EQ(size_t(c.members) + 1, count_occurrences(part, "Deleting:C:\\UPLOAD\\WORK\\"));
    EXPECT_NE(std::string::npos, part.find(std::string("Moving ") + c.name)) << part.substr(0, 2000);
    EXPECT_TRUE(path_exists(drive.c + "/FILES/" + c.name));
  }
  EXPECT_TRUE(files_in(drive.upload).empty());
  EXPECT_FALSE(path_exists(drive.upload + "/WORK"));
  EXPECT_FALSE(path_exists(drive.upload + "/SPARES"));
  if (!HasFailure()) remove_load_drive(drive);
}

// Hundreds of members of one name, the infected one last: each lands
// under a name of its own and the scanner finds the last one, so nothing
// hides behind the names before it.
TEST(load, hundreds_of_members_of_one_name_are_all_scanned) {
  load_drive drive = make_load_drive("one-name");
  std::vector<member> members;
  for (int i = 0; i < 400; ++i) members.push_back({"EVIL.EXE", "MZ clean copy " + std::to_string(i)});
  members.push_back({"EVIL.EXE", eicar_text()});
  write_file(drive.upload + "/SAMENAME.ZIP", make_stored_zip(members, load_comment));

  screener_outcome run = run_load_screener(drive, 240);
  ASSERT_EQ(0, run.exit_code) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0);
  EXPECT_EQ(members.size() + 1, count_occurrences(run.out, "Deleting:C:\\UPLOAD\\WORK\\")) << "and the comment";
  EXPECT_TRUE(path_exists(drive.upload + "/SAMENAME.ZIP"));
  EXPECT_FALSE(path_exists(drive.c + "/FILES/SAMENAME.ZIP"));
  std::string log = read_file(drive.c + "/BBS/VORKELT.LOG");
  EXPECT_NE(std::string::npos, log.find("Held: SCAN found ")) << log.substr(0, 2000);
  EXPECT_FALSE(path_exists(drive.upload + "/WORK"));
  if (!HasFailure()) remove_load_drive(drive);
}

}  // namespace
