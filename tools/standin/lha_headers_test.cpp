#include "tools/standin/lha_headers.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"
#include "tools/standin/formats_fixtures.h"

using fixtures::lzh_member;

namespace {

lha_verdict walk(const std::string& bytes) { return walk_lha_headers(bytes_of_buffer(bytes.data(), bytes.size())); }

std::string two_members(int level) {
  return lzh_member(level, "HELLO.COM", "hello com") + lzh_member(level, "BIG.EXE", std::string(300, 'x'));
}

std::string flip(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x55);
  return s;
}

}  // namespace

TEST(LhaHeaders, CrcMatchesTheKnownExample) {
  // The stored CRC of "hello com" in a known-good lhasa-tested archive.
  EXPECT_EQ(0x756F, crc16_arc("hello com", 9));
}

TEST(LhaHeaders, GoodArchivesOfEveryLevel) {
  for (int level : {0, 1, 2}) {
    std::string a = two_members(level) + std::string(1, '\0');
    lha_verdict v = walk(a);
    EXPECT_TRUE(v.intact) << "level " << level << ": " << v.reason;
    ASSERT_EQ(2u, v.members.size()) << "level " << level;
    EXPECT_EQ("HELLO.COM", v.members[0].name) << "level " << level;
    EXPECT_EQ("BIG.EXE", v.members[1].name) << "level " << level;
    EXPECT_EQ(309u, v.total_original) << "level " << level;
    EXPECT_EQ(level, v.members[1].level);
    EXPECT_EQ(a.size() - 1, v.end_offset) << "level " << level;
  }
}

TEST(LhaHeaders, DirectoryPartsBecomeSlashes) {
  EXPECT_EQ("SUB/DEEP.EXE", walk(lzh_member(0, "SUB\\DEEP.EXE", "d") + '\0').members.at(0).name);
  EXPECT_EQ("SUB/DEEP.EXE", walk(lzh_member(2, "SUB/DEEP.EXE", "d") + '\0').members.at(0).name);
}

TEST(LhaHeaders, FaultsAreNamed) {
  const std::string good0 = two_members(0) + '\0';
  const std::string good2 = two_members(2) + '\0';
  const size_t first0 = lzh_member(0, "HELLO.COM", "hello com").size();
  const size_t first2 = lzh_member(2, "HELLO.COM", "hello com").size();
  struct fault_case {
    const char* name;
    std::string bytes;
    const char* reason_part;
  } cases[] = {
      {"empty file", "", "empty file"},
      {"only the end byte", std::string(1, '\0'), "no members"},
      {"garbage", "This is not an archive at all, just text.\r\n", "not an LZH archive"},
      {"cut at a member boundary", two_members(0), "end byte missing"},
      {"cut inside the second header", good0.substr(0, first0 + 10), "cut inside"},
      {"cut inside the data", good0.substr(0, good0.size() - 20), "runs past the end"},
      {"level 0 checksum wrong", flip(good0, 12), "checksum mismatch"},
      {"second header checksum wrong", flip(good0, first0 + 12), "checksum mismatch"},
      {"level 2 header CRC wrong", flip(good2, first2 + 12), "header CRC mismatch"},
      {"unknown method", [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         s[5] = 'q';
         return s;
       }(), "unknown method"},
      {"bad level", [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         s[20] = 7;
         return s;
       }(), "unsupported header level 7"},
      {"size overruns the file", [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         s[7] = '\x7F';  // compressed size, CRC fixed below so only the size is wrong
         s[11] = '\x7F';
         s[27] = s[28] = 0;
         uint16_t c = crc16_arc(s.data(), s.size() - 2);
         s[27] = static_cast<char>(c & 0xFF);
         s[28] = static_cast<char>(c >> 8);
         return s;
       }(), "runs past the end"},
      {"junk after the end byte", good0 + "JUNK", "after the end byte"},
  };
  for (const fault_case& c : cases) {
    lha_verdict v = walk(c.bytes);
    EXPECT_FALSE(v.intact) << c.name;
    EXPECT_NE(std::string::npos, v.reason.find(c.reason_part)) << c.name << ": " << v.reason;
  }
}

TEST(LhaHeaders, XmodemPaddingAfterTheEndIsAccepted) {
  std::string a = two_members(1) + '\0' + std::string(100, '\x1A');
  EXPECT_TRUE(walk(a).intact) << walk(a).reason;
}

TEST(LhaHeaders, TraversalNames) {
  struct {
    const char* name;
    bool traversal;
  } cases[] = {
      {"A.COM", false},    {"SUB/A.COM", false}, {"..A.COM", false},     {"../A.COM", true},
      {"..\\A.COM", true}, {"/etc/A", true},     {"\\A.COM", true},      {"C:A.COM", true},
      {"SUB/../../A", true}, {"SUB/.. /A", true}, {"SUB/.../A", true}, {".", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.traversal, is_traversal_name(c.name)) << c.name;
}

TEST(LhaHeaders, ReadsAFileInBlocksAndLhasaAgrees) {
  // The fixtures are what lhasa itself accepts, and the file reader gives
  // the same verdict as the buffer.
  std::string dir = make_scratch_dir("lha-headers");
  for (int level : {0, 1, 2}) {
    std::string path = dir + "/L" + std::to_string(level) + ".LZH";
    std::string a = two_members(level) + '\0';
    write_file(path, a);
    archive_bytes b;
    std::string error;
    ASSERT_TRUE(open_archive_bytes(path, b, error)) << error;
    lha_verdict v = walk_lha_headers(b);
    close_archive_bytes(b);
    EXPECT_TRUE(v.intact) << v.reason;
    child_options o;
    o.argv = {"lhasa", "t", path};
    child_result r = run_child(o);
    EXPECT_EQ(0, r.exit_code) << "level " << level << ": " << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Tested")) << "level " << level << ": " << r.out;
  }
  archive_bytes b;
  std::string error;
  EXPECT_FALSE(open_archive_bytes(dir + "/MISSING.LZH", b, error));
  EXPECT_NE(std::string::npos, error.find("MISSING.LZH")) << error;
  remove_tree(dir);
}
