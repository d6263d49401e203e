// More archives of one type than one search stores: the run screens the
// first 254, says that the rest wait, and the next run takes the rest.
// Real zips, the real stand-ins over unzip, and ClamAV.
#include <cstdio>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "proof/load_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

const char waiting_line[] = "Warning!-More archives waiting than one pass takes-the rest wait for the next run!";
const char entry_lead[] = "Archiver Testing Results for ";
constexpr int archives = 262;
constexpr int one_pass = 254;

std::string name_of(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "L%07d.ZIP", i);
  return name;
}

TEST(load, more_archives_than_one_pass_wait_for_the_next_run) {
  load_drive drive = make_load_drive("overflow");
  std::map<std::string, std::string> uploaded;
  for (int i = 0; i < archives; ++i) {
    std::string bytes = make_stored_zip({{"PROG" + std::to_string(i % 10) + ".EXE", "MZ program " + std::to_string(i)},
                                         {"READ.ME", "archive " + std::to_string(i)}},
                                        load_comment);
    uploaded[name_of(i)] = bytes;
    write_file(drive.upload + "/" + name_of(i), bytes);
  }

  screener_outcome first = run_load_screener(drive, 240, true);
  ASSERT_EQ(0, first.exit_code) << first.out;
  EXPECT_EQ(1u, count_occurrences(first.out, waiting_line)) << first.out;
  EXPECT_NE(std::string::npos, first.out.find("\n254L")) << "the listing ends at entry 254";
  EXPECT_EQ(std::string::npos, first.out.find("\n255L"));
  EXPECT_EQ(size_t(one_pass), count_occurrences(first.out, "Proceeding to "));
  std::vector<std::string> moved = files_in(drive.c + "/FILES");
  std::vector<std::string> waiting = files_in(drive.upload);
  EXPECT_EQ(size_t(one_pass), moved.size());
  EXPECT_EQ(size_t(archives - one_pass), waiting.size());
  std::string log = read_file(drive.c + "/BBS/VORKELT.LOG");
  EXPECT_EQ(size_t(one_pass), count_occurrences(log, entry_lead));
  // The batch still ends cleanly: both directories removed.
  EXPECT_FALSE(path_exists(drive.upload + "/WORK"));
  EXPECT_FALSE(path_exists(drive.upload + "/SPARES"));

  screener_outcome second = run_load_screener(drive);
  ASSERT_EQ(0, second.exit_code) << second.out;
  EXPECT_EQ(0u, count_occurrences(second.out, waiting_line)) << second.out;
  EXPECT_EQ(size_t(archives - one_pass), count_occurrences(second.out, "Proceeding to "));
  // Exactly the ones left behind, none screened twice.
  for (const std::string& name : waiting)
    EXPECT_NE(std::string::npos, second.out.find("Proceeding to " + name + "\n")) << name;
  for (const std::string& name : moved)
    EXPECT_EQ(std::string::npos, second.out.find("Proceeding to " + name + "\n")) << name;

  EXPECT_TRUE(files_in(drive.upload).empty());
  std::vector<std::string> published = files_in(drive.c + "/FILES");
  ASSERT_EQ(size_t(archives), published.size());
  // Each archive exactly once, byte for byte (its comment was already the
  // one the re-comment writes).
  for (const auto& [name, bytes] : uploaded)
    EXPECT_TRUE(read_file(drive.c + "/FILES/" + name) == bytes) << name << " changed on its way";
  log = read_file(drive.c + "/BBS/VORKELT.LOG");
  EXPECT_EQ(size_t(archives), count_occurrences(log, entry_lead));
  std::set<std::string> logged;
  for (size_t p = log.find(entry_lead); p != std::string::npos; p = log.find(entry_lead, p + 1))
    logged.insert(log.substr(p + sizeof entry_lead - 1, 12));
  EXPECT_EQ(size_t(archives), logged.size()) << "an archive was logged twice";
  if (!HasFailure()) remove_load_drive(drive);
}

}  // namespace
