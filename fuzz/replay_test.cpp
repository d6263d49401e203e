// Replays every kept finding and every seed of each fuzz target through
// the same entry function libFuzzer calls, in the normal build. A broken
// promise aborts the program, after the line naming the input.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The seeds' folder: below VORKELT_SOURCE when it is set, else where the
// build found this file.
std::string fuzz_folder(const std::string& relative) {
  const char* source = std::getenv("VORKELT_SOURCE");
  if (source != nullptr && *source != '\0') return source_path("fuzz/" + relative);
  return std::string(VORKELT_FUZZ_DIR) + "/" + relative;
}

class fuzz_replay : public ::testing::TestWithParam<int> {};

TEST_P(fuzz_replay, seeds_and_findings_hold) {
  const fuzz_target_entry& entry = fuzz_target_table[GetParam()];
  std::vector<std::string> seeds = files_in(fuzz_folder(std::string("corpus/") + entry.name));
  std::vector<std::string> findings = files_in(fuzz_folder(std::string("regressions/") + entry.name));
  ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << entry.name;
  for (const std::vector<std::string>* list : {&seeds, &findings}) {
    for (const std::string& path : *list) {
      std::string bytes = read_file(path);
      std::fprintf(stderr, "replaying %s\n", path.c_str());
      EXPECT_EQ(0, entry.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << path;
    }
  }
}

std::string target_name(const ::testing::TestParamInfo<int>& info) { return fuzz_target_table[info.param].name; }

INSTANTIATE_TEST_SUITE_P(targets, fuzz_replay, ::testing::Range(0, fuzz_target_count), target_name);

}  // namespace
