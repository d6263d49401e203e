// Whole-file writes in folders others can write, and the response line.
#include "tools/standin/dos_paths.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/standin/standard_input.h"
#include "tools/standin/standin_test_support.h"
#include "tools/standin/whole_files.h"

namespace {

using namespace standin;
using namespace test_support;

// The path is the rest of the first line after the expected mark, without its line end or trailing
// blanks. Another mark, a mark with nothing behind it and empty input are all refused.
TEST(ResponseLine, PrefixAndLineEnds) {
  struct response_case {
    std::string input;
    bool ok;
    std::string path;
  } cases[] = {
      {"!C:\\BBS\\ARJCMT.$$$\r\n", true, "C:\\BBS\\ARJCMT.$$$"},
      {"!C:\\BBS\\ARJCMT.$$$", true, "C:\\BBS\\ARJCMT.$$$"},
      {"!C:\\X.$$$  \r\nsecond line\r\n", true, "C:\\X.$$$"},
      {"@C:\\BBS\\MAINCMNT.$$$\r\n", false, ""},
      {"!\r\n", false, ""},
      {"", false, ""},
  };
  std::string dir = make_scratch_dir("response");
  for (const auto& c : cases) {
    write_file(dir + "/in", c.input);
    // read_response_line takes no file argument and reads standard input, so each case puts its
    // file on descriptor 0 and keeps the real one in saved to put back afterwards.
    int saved = dup(0);
    FILE* f = fopen((dir + "/in").c_str(), "rb");
    dup2(fileno(f), 0);
    std::string path, error;
    bool ok = read_response_line('!', path, error);
    dup2(saved, 0);
    close(saved);
    fclose(f);
    EXPECT_EQ(c.ok, ok) << c.input;
    if (ok) {
      EXPECT_EQ(c.path, path);
    }
  }
  remove_tree(dir);
}

TEST(SiblingCopy, CopyThenReplace) {
  std::string dir = make_scratch_dir("copy");
  write_file(dir + "/FOO.ZIP", "original");
  // 0640 is neither the copy's 0600 nor the 0644 fallback, so the last mode check can pass only if
  // replace_with took the mode from the file it replaced.
  chmod((dir + "/FOO.ZIP").c_str(), 0640);
  std::string copy, error;
  ASSERT_TRUE(make_sibling_copy(dir + "/FOO.ZIP", copy, error, ".arj")) << error;
  EXPECT_EQ(dir, path_folder(copy));
  EXPECT_EQ('.', path_base_name(copy)[0]);
  EXPECT_EQ(".arj", copy.substr(copy.size() - 4));
  struct stat st;
  ASSERT_EQ(0, stat(copy.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777) << "the copy in a folder others can write is ours until it is in place";
  // The copy already exists, so this goes through write_whole_file's path for a leftover of our
  // own: a regular file with one link and this user as owner, which is emptied and rewritten.
  ASSERT_TRUE(write_whole_file(copy, {'n', 'e', 'w'}, error));
  ASSERT_TRUE(replace_with(copy, dir + "/FOO.ZIP", error)) << error;
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(read_whole_file(dir + "/FOO.ZIP", bytes, error));
  EXPECT_EQ("new", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(0, stat((dir + "/FOO.ZIP").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777) << "in place, it has the mode of the file it replaced";
  // The rename used up the hidden name, so nothing but the archive is left in the folder.
  EXPECT_EQ((std::vector<std::string>{"FOO.ZIP"}), folder_names(dir));
  remove_tree(dir);
}

// A file the roles write beside an upload (the ARJ comment file beside the
// copy) may find a link, a FIFO or another's file planted under its name:
// none is written through, waited on or emptied.
TEST(WholeFile, PlantedNamesAreNeverWrittenThrough) {
  std::string dir = make_scratch_dir("planted");
  std::string outside = make_scratch_dir("outside") + "/VICTIM.TXT";
  // Only root can give a file away. For any other user the "another's file" row leaves an ordinary
  // file of their own, which is why the write is then expected to succeed.
  struct {
    const char* kind;
    bool written;
  } cases[] = {{"nothing", true},
               {"own file", true},
               {"link", false},
               {"dangling link", false},
               {"fifo", false},
               {"hard link", false},
               {"another's file", geteuid() != 0}};
  for (const auto& c : cases) {
    std::string kind = c.kind;
    std::string name = dir + "/.vorkelt-copy.arj.cmt";
    // Clears what the previous case left under the name. After the hard link case this also takes
    // the victim's link count back to one.
    unlink(name.c_str());
    write_file(outside, "outside the area");
    int planted = 0;
    if (kind == "own file" || kind == "another's file") write_file(name, "planted");
    if (kind == "another's file" && geteuid() == 0) planted = chown(name.c_str(), 4321, 4321);
    if (kind == "link") planted = symlink(outside.c_str(), name.c_str());
    // The link's target does not exist, so a create that followed the link would make the .NEW
    // file; the stat further down checks that it never appears.
    if (kind == "dangling link") planted = symlink((outside + ".NEW").c_str(), name.c_str());
    if (kind == "fifo") planted = mkfifo(name.c_str(), 0644);
    if (kind == "hard link") planted = link(outside.c_str(), name.c_str());
    ASSERT_EQ(0, planted) << kind;
    std::string error;
    EXPECT_EQ(c.written, write_whole_file(name, {'n', 'e', 'w'}, error)) << kind;
    std::vector<unsigned char> back;
    // The victim is read back in every case, as a write through a link would leave "new" in it,
    // and a mere truncation would leave it empty.
    ASSERT_TRUE(read_whole_file(outside, back, error));
    EXPECT_EQ("outside the area", std::string(back.begin(), back.end())) << kind;
    struct stat st;
    EXPECT_NE(0, stat((outside + ".NEW").c_str(), &st)) << kind;
    if (c.written) {
      ASSERT_TRUE(read_whole_file(name, back, error)) << kind;
      EXPECT_EQ("new", std::string(back.begin(), back.end())) << kind;
      ASSERT_EQ(0, stat(name.c_str(), &st));
      // The mode is checked only for a newly created file; one that was emptied and rewritten
      // keeps the mode it had.
      if (kind == "nothing") {
        EXPECT_EQ(0600u, st.st_mode & 0777);
      }
    } else {
      // The refusals come from different checks: the links fail on O_NOFOLLOW, the FIFO on a
      // non-blocking open without a reader, the hard link on its link count and the foreign file
      // on its owner. All give the same message.
      EXPECT_NE(std::string::npos, error.find(".vorkelt-copy.arj.cmt is held by")) << kind << ": " << error;
    }
  }
  remove_tree(dir);
  remove_tree(outside.substr(0, outside.rfind('/')));
}

}  // namespace
