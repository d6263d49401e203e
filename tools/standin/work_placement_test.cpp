// Placing extracted files: real folders, names that clash, things that are
// not plain files.
#include "tools/standin/work_placement.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/standin/upload_text.h"
#include "tools/standin/work_sanitiser.h"

namespace {

using namespace standin;

// mkdtemp fills in the X's inside the array itself, so name has to be a writable local array and
// is returned as a copy.
std::string fresh_dir() {
  char name[] = "/tmp/vorkelt-placement-XXXXXX";
  EXPECT_NE(nullptr, mkdtemp(name));
  return name;
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WorkPlacement, EveryFileLandsUnderItsOwnName) {
  std::string work = fresh_dir();
  // This name is taken before anything is placed, so all three EVIL.EXE spellings below must get
  // derived names while this content survives.
  put(work + "/EVIL.EXE", "already here");  // from an earlier run of the same extraction
  std::string own, error;
  ASSERT_TRUE(make_private_folder(work, own, error)) << error;
  struct stat st;
  ASSERT_EQ(0, stat(own.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  mkdir((own + "/A").c_str(), 0755);
  mkdir((own + "/B").c_str(), 0755);
  put(own + "/A/EVIL.EXE", "first");
  put(own + "/B/EVIL.EXE", "second");
  put(own + "/evil.exe", "twin");
  put(own + "/long name.exe", "long");
  symlink("/etc/passwd", (own + "/LINK.EXE").c_str());
  put(own + "/HARD.EXE", "hard");
  // The second link raises the link count of HARD.EXE to 2, which is what gets it dropped. It has
  // to exist until place_extracted_files has returned, so it is unlinked only after that call.
  link((own + "/HARD.EXE").c_str(), (work + "/../hard-link-outside").c_str());

  std::vector<placed_file> placed;
  ASSERT_TRUE(place_extracted_files(own, work, placed, error)) << error;
  unlink((work + "/../hard-link-outside").c_str());
  EXPECT_NE(0, access(own.c_str(), F_OK)) << "the private folder is removed";
  EXPECT_EQ("already here", get(work + "/EVIL.EXE"));
  std::vector<std::string> contents;
  // Each entry pairs the path the tool wrote with the bytes found under the assigned work name, so
  // a swapped or overwritten file shows up even though the derived names themselves are not fixed
  // here.
  for (const placed_file& f : placed) {
    EXPECT_TRUE(is_plain_dos_name(f.work_name)) << f.work_name;
    contents.push_back(f.written_path + "=" + get(work + "/" + f.work_name));
  }
  std::sort(contents.begin(), contents.end());
  // Sorted by byte value, upper case comes before lower case. LINK.EXE and HARD.EXE must not
  // appear, since neither was placed.
  EXPECT_EQ((std::vector<std::string>{"A/EVIL.EXE=first", "B/EVIL.EXE=second", "evil.exe=twin", "long name.exe=long"}),
            contents);
  std::string cleanup;
  remove_host_tree(work, cleanup);
}

}  // namespace
