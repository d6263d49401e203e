/*
 * Builds small LZH archives in memory, walks them and compares the verdict with what the archive
 * was made to show: intact or not, the reason, the names, the link flags and the uploader text.
 * The lzh_ builders return members without the end byte, so a test appends '\0' itself, and
 * leaving it off is one of the fault cases. Many refused archives are good ones changed in a byte
 * or two at a fixed header offset, so a change of layout in the builders moves those offsets too.
 * The expected reasons also fix the order of the walker's checks, because it stops at the first
 * fault.
 */
#include "formats/lha_headers.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/crc.h"
#include "formats/lha_test_archives.h"
#include "formats/little_endian.h"

namespace formats {

namespace {

// The length is passed along with the pointer, so NUL bytes inside the archive count like others.
// The verdict has its own strings and numbers and may outlive the buffer.
lha_verdict walk(const std::string& bytes) { return walk_lha_headers(bytes_of_buffer(bytes.data(), bytes.size())); }

// Two members without the end byte, so that a caller can also use them as an archive cut at a
// member boundary. The 300 bytes of the second need more than one byte of its size fields
// (0x012C).
std::string two_members(int level) {
  return lzh_member(level, "HELLO.COM", "hello com") + lzh_member(level, "BIG.EXE", std::string(300, 'x'));
}

// XOR with a value that is not zero changes the byte whatever it held, which writing a fixed value
// would not guarantee. The string is taken by value, so the good archive can be used again.
std::string flip(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x55);
  return s;
}

}  // namespace

// The builders compute their CRCs with this same function, so an archive could agree with itself
// under a wrong one. A constant from outside ties it down.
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
    // 9 bytes of "hello com" and 300 of 'x'.
    EXPECT_EQ(309u, v.total_original) << "level " << level;
    EXPECT_EQ(level, v.members[1].level);
    EXPECT_EQ(a.size() - 1, v.end_offset) << "level " << level;
  }
}

// At level 0 the separator is a backslash in the base header's name. At level 2 lzh_member splits
// the name into a file name header "DEEP.EXE" and a folder header "SUB" with 0xFF after it, and
// the walk has to put the folder in front although its header comes second.
TEST(LhaHeaders, DirectoryPartsBecomeSlashes) {
  EXPECT_EQ("SUB/DEEP.EXE", walk(lzh_member(0, "SUB\\DEEP.EXE", "d") + '\0').members.at(0).name);
  EXPECT_EQ("SUB/DEEP.EXE", walk(lzh_member(2, "SUB/DEEP.EXE", "d") + '\0').members.at(0).name);
}

TEST(LhaHeaders, FaultsAreNamed) {
  const std::string good0 = two_members(0) + '\0';
  const std::string good2 = two_members(2) + '\0';
  // The size of the first member is the offset of the second one's header. Offset 12 in a header
  // lies in the original size, a field that does not steer the walk, so flipping it leaves the
  // checksum or the header CRC as the thing that notices.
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
      {"unknown method",
       [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         // Offset 5 is the fourth of the five method characters, which start at 2. The header CRC
         // is not renewed, so the method has to be judged before the CRC for this reason to
         // appear.
         s[5] = 'q';
         return s;
       }(),
       "unknown method"},
      {"bad level",
       [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         // Offset 20 holds the level in all header forms. Here too the CRC is left stale, and the
         // level must be refused first.
         s[20] = 7;
         return s;
       }(),
       "unsupported header level 7"},
      {"size overruns the file",
       [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         s[7] = '\x7F';  // compressed size, CRC fixed below so only the size is wrong
         // The low byte of the original size, set like the compressed one: both sizes now say 127
         // while a single data byte is stored.
         s[11] = '\x7F';
         s[27] = s[28] = 0;
         // The last two bytes are the data byte "a" and the end byte, so this length is exactly
         // the header. The CRC field at 27 and 28 has to be zero before the sum is taken, as the
         // header CRC counts itself as zero.
         uint16_t c = crc16_arc(s.data(), s.size() - 2);
         s[27] = static_cast<char>(c & 0xFF);
         s[28] = static_cast<char>(c >> 8);
         return s;
       }(),
       "runs past the end"},
      {"junk after the end byte", good0 + "JUNK", "after the end byte"},
  };
  for (const fault_case& c : cases) {
    lha_verdict v = walk(c.bytes);
    EXPECT_FALSE(v.intact) << c.name;
    // Looking for a part of the reason makes a case fail when its archive is refused for some
    // other fault than the one it was built with.
    EXPECT_NE(std::string::npos, v.reason.find(c.reason_part)) << c.name << ": " << v.reason;
  }
}

TEST(LhaHeaders, XmodemPaddingAfterTheEndIsAccepted) {
  std::string a = two_members(1) + '\0' + std::string(100, '\x1A');
  EXPECT_TRUE(walk(a).intact) << walk(a).reason;
}

// The near misses matter most: "..A.COM" begins with two dots but is an ordinary file name, and a
// single "." stays in the folder. "C:A.COM" counts although no separator follows the drive letter.
TEST(LhaHeaders, TraversalNames) {
  struct {
    const char* name;
    bool traversal;
  } cases[] = {
      {"A.COM", false},      {"SUB/A.COM", false}, {"..A.COM", false},  {"../A.COM", true},
      {"..\\A.COM", true},   {"/etc/A", true},     {"\\A.COM", true},   {"C:A.COM", true},
      {"SUB/../../A", true}, {"SUB/.. /A", true},  {"SUB/.../A", true}, {".", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.traversal, is_traversal_name(c.name)) << c.name;
}

// 1023 and 1024 bytes stand on either side of the bound, and the long run of NULs shows that it
// holds for both padding bytes. The mixed case gives its length of 4 because a literal that starts
// with NUL would otherwise make an empty string.
TEST(LhaHeaders, OnlyTransferPaddingMayFollowTheEndByte) {
  const std::string a = two_members(2) + '\0';
  struct padding_case {
    const char* name;
    std::string after;
    bool intact;
  } cases[] = {
      {"nothing", "", true},
      {"1023 bytes of Ctrl-Z", std::string(1023, '\x1A'), true},
      {"NUL and Ctrl-Z mixed", std::string("\0\x1A\0\x1A", 4), true},
      {"1024 bytes of Ctrl-Z", std::string(1024, '\x1A'), false},
      {"100 000 NUL bytes", std::string(100000, '\0'), false},
      {"padding, then a byte", std::string(10, '\x1A') + "x", false},
      {"a second archive", a, false},
  };
  for (const padding_case& c : cases) {
    lha_verdict v = walk(a + c.after);
    EXPECT_EQ(c.intact, v.intact) << c.name << ": " << v.reason;
    if (!c.intact) {
      EXPECT_NE(std::string::npos, v.reason.find("are not transfer padding")) << c.name << ": " << v.reason;
    }
  }
}

TEST(LhaHeaders, EveryNameAMemberCarries) {
  lha_verdict v = walk(lzh_two_named_member("EVIL.EXE", "GAME.TXT", "x") + lzh_member(0, "SUB\\A.COM", "a") +
                       lzh_member(2, "D/B.COM", "b") + '\0');
  ASSERT_TRUE(v.intact) << v.reason;
  EXPECT_EQ("GAME.TXT", v.members[0].name);
  // The name that lost to the filename header is still reported, so a caller can screen both.
  EXPECT_EQ("EVIL.EXE", v.members[0].header_name);
  EXPECT_EQ("SUB/A.COM", v.members[1].name);
  EXPECT_EQ("SUB/A.COM", v.members[1].header_name);
  EXPECT_EQ("D/B.COM", v.members[2].name);
  // A level-2 header has no name field in its base part, so nothing is there to report.
  EXPECT_EQ("", v.members[2].header_name);
  // Readers differ on which of two filename headers counts.
  lha_verdict twice = walk(lzh_twice_named_member("GAME.TXT", "EVIL.EXE", "x") + '\0');
  EXPECT_FALSE(twice.intact);
  EXPECT_NE(std::string::npos, twice.reason.find("a second file name header")) << twice.reason;
}

// What lhasa reads but a careful screener refuses, and the malformed
// forms of the newer headers.
TEST(LhaHeaders, NewerFormsThatAreRefused) {
  // The refused and link cases below start from this member, apart from the level-0 one. Its data
  // is the two bytes "MZ", which the size cases count on.
  lzh_member_spec plain;
  plain.data = "MZ";
  plain.extended = {{0x01, "A.EXE"}};
  // Works on a copy, so one case's change does not reach the next, and appends the end byte. The
  // argument is a generic lambda, which lets each entry state just what differs from the plain
  // member.
  auto with = [&](auto change) {
    lzh_member_spec m = plain;
    change(m);
    return lzh_member_bytes(m) + '\0';
  };
  // Two 64-bit numbers, each as a low and a high half of 4 bytes: 3 and 2. The member holds 2
  // bytes, so the second agrees with the base header and the first does not.
  std::string sizes;
  put_le32(sizes, 3);  // one byte more than stored
  put_le32(sizes, 0);
  put_le32(sizes, 2);
  put_le32(sizes, 0);
  std::string level3 = with([](lzh_member_spec& m) { m.level = 3; });
  std::string wide = level3;
  wide[0] = 8;  // a word size of 8
  std::string huge = level3;
  // The level-3 length takes offsets 24 to 27, low byte first, so 0x20 at 26 adds 0x20 * 65536 = 2
  // MiB. The archive itself is far shorter, and the 1 MiB bound has to be reported before the
  // missing bytes.
  huge[26] = 0x20;  // a length of 2 MiB and more
  std::string level1_crc = with([](lzh_member_spec& m) {
    m.level = 1;
    // At level 1 the builder computes no header CRC, so 0x12 0x34 goes out as written and does not
    // match.
    m.extended.insert(m.extended.begin(), {0x00, std::string("\x12\x34", 2)});
  });
  struct refused_case {
    const char* name;
    std::string archive;
    const char* reason_part;
  } cases[] = {
      {"-lh2-, which lhasa cannot unpack", with([](lzh_member_spec& m) { m.method = "-lh2-"; }),
       "unknown method -lh2-"},
      {"a level-3 word size of 8", wide, "word size is not 4"},
      {"a level-3 header over 1 MiB", huge, "header longer than 1 MiB"},
      {"a multi-volume header", with([](lzh_member_spec& m) {
         m.extended.push_back({0x39, std::string(8, '\0')});
       }),
       "a member continued in another volume"},
      {"64-bit sizes that disagree", with([&](lzh_member_spec& m) {
         m.extended.push_back({0x42, sizes});
       }),
       "64-bit size header that disagrees"},
      {"two common headers", with([](lzh_member_spec& m) {
         // The builder already puts a common header at the front of a level-2 chain, so this one
         // is the second.
         m.extended.push_back({0x00, std::string(2, '\0')});
       }),
       "a second common header"},
      {"a level-1 common header with a wrong CRC", level1_crc, "header CRC mismatch"},
      {"level-1 extended headers over 1 MiB", with([](lzh_member_spec& m) {
         m.level = 1;
         // One such header takes 1 + 65000 + 2 = 65003 bytes, which still fits its two-byte size
         // field. Sixteen make 1,040,048 bytes, under 1 MiB (1,048,576); the seventeenth brings
         // them to 1,105,051.
         m.extended.insert(m.extended.end(), 17, {0x3F, std::string(65000, 'c')});
       }),
       "header longer than 1 MiB"},
      {"a level-3 header CRC wrong",
       [&] {
         std::string s = level3;
         // Offset 9 is the third byte of the compressed size, so the data now seems to run 65536
         // bytes further than it does. The header CRC must be checked before that size is
         // believed.
         s[9] ^= 1;
         return s;
       }(),
       "header CRC mismatch"},
      {"a level-3 extended header past its bound", with([](lzh_member_spec& m) {
                                                     m.level = 3;
                                                     // The comment header's size sits at offset 45: 28
                                                     // for the first size, 7 bytes of common header from
                                                     // 32, 10 of file name header from 39, each ending in
                                                     // the next size. It should be 1 + 7 + 4 = 12; the
                                                     // replacement says 255, more than the header has
                                                     // left.
                                                     m.extended.push_back({0x3F, "comment"});
                                                   }).replace(45, 4, std::string("\xFF\x00\x00\x00", 4)),
       "extended header overruns its bound"},
      {"a level-3 extended header too short",
       with([](lzh_member_spec& m) { m.level = 3; }).replace(28, 4, std::string("\x04\x00\x00\x00", 4)),
       "extended header too short"},
  };
  for (const refused_case& c : cases) {
    lha_verdict v = walk(c.archive);
    EXPECT_FALSE(v.intact) << c.name;
    EXPECT_NE(std::string::npos, v.reason.find(c.reason_part)) << c.name << ": " << v.reason;
  }
  // Some reader would make each of these a symbolic link.
  struct link_case {
    const char* name;
    std::string archive;
  } links[] = {
      {"Unix mode header", with([](lzh_member_spec& m) {
         // The mode is stored low byte first: 0xA1FF, octal 0120777, whose top four bits (0xA)
         // mark a symbolic link.
         m.extended.push_back({0x50, std::string("\xFF\xA1", 2)});
       })},
      {"OS/2 attributes", with([](lzh_member_spec& m) {
         // Here the mode comes after a two-byte attribute word, in bytes 2 and 3 of the data.
         m.extended.push_back({0x7F, std::string("\x20\x00\xFF\xA1", 4) + std::string(12, '\0')});
       })},
      {"new attributes", with([](lzh_member_spec& m) {
         m.extended.push_back({0xFF, std::string("\xFF\xA1\x00\x00", 4) + std::string(16, '\0')});
       })},
      {"level-0 Unix area",
       [] {
         lzh_member_spec m;
         m.level = 0;
         m.base_name = "A.EXE";
         m.data = "x";
         // 'U', a zero byte, four bytes of time, then the mode at offsets 6 and 7. The length is
         // given because the literal contains NULs.
         m.level0_area = std::string("U\x00\x00\x00\x00\x5F\xFF\xA1\x00\x00\x00\x00", 12);
         return lzh_member_bytes(m) + '\0';
       }()},
  };
  for (const link_case& c : links) {
    lha_verdict v = walk(c.archive);
    // An assertion that stops the test, since members[0] is read next. Whether the archive is
    // intact is left open here; the question is whether the link is noticed.
    ASSERT_EQ(1u, v.members.size()) << c.name << ": " << v.reason;
    EXPECT_TRUE(v.members[0].is_link) << c.name;
    EXPECT_TRUE(v.has_link) << c.name;
  }
}

// What the walk makes of each member: its name as readers take it, where
// lhasa gives up, and the uploader text its headers carry beside the
// structure.
TEST(LhaHeaders, NamesFolderEntriesAndUploaderText) {
  struct text {
    std::string what, bytes;
  };
  // The part of lha_member this test compares. Sizes and offsets are left to the other tests.
  struct walked {
    std::string name, lhasa_name;
    bool lhasa_stops;
    std::vector<text> texts;
  };
  // The padding goes behind the zero size that ends the chain but is counted in the header's
  // length, so the walk sees it as part of the header and not as data.
  auto level2 = [](std::vector<lzh_ext_header> extended, const std::string& padding = "") {
    lzh_member_spec m;
    m.data = "MZ";
    m.extended = extended;
    m.padding = padding;
    return lzh_member_bytes(m);
  };
  // The area fills the base header from the data CRC to its end. The member has no data, which
  // keeps the case about the header alone.
  auto level0 = [](const std::string& method, const std::string& area) {
    lzh_member_spec m;
    m.level = 0;
    m.method = method;
    m.base_name = "A.EXE";
    m.level0_area = area;
    return lzh_member_bytes(m);
  };
  std::string unix_times = std::string("\x00\x00\x00\x5F", 4);
  struct walk_case {
    const char* label;
    std::string members;
    std::vector<walked> expected;
  } cases[] = {
      {"a Unix folder entry with its separator",
       lzh_unix_folder("dir/") + lzh_member(0, "dir/a.txt", "a"),
       {{"dir/", "dir/", false, {}}, {"dir/a.txt", "dir/a.txt", false, {}}}},
      {"a Unix folder entry without one",
       lzh_unix_folder("dir") + lzh_member(0, "dir/a.txt", "a"),
       {{"dir", "dir", true, {}}, {"dir/a.txt", "dir/a.txt", false, {}}}},
      {"an OS-9 folder entry", lzh_os9_folder("SUBDIR"), {{"SUBDIR", "SUBDIR", true, {}}}},
      {"an MS-DOS folder entry", lzh_level0_directory("DIR\\"), {{"DIR/", "DIR/", false, {}}}},
      {"a level-2 folder entry without a folder header",
       [] {
         lzh_member_spec m;
         m.method = "-lhd-";
         // A filename header but no folder header: the name "DIR" has no folder part, so
         // lhasa_stops is expected while the archive still counts as intact.
         m.extended = {{0x01, "DIR"}};
         return lzh_member_bytes(m);
       }(),
       {{"DIR", "DIR", true, {}}}},
      {"a file without a name stops lhasa too, but holds data", lzh_member(0, "", "MZ"), {{"", "", false, {}}}},
      {"an Amiga comment at level 0",
       lzh_amiga_member(0, "metadata.txt", "This is a comment on the file", "x"),
       {{"metadata.txt", "metadata.txt", false, {{"comment", "This is a comment on the file"}}}}},
      {"an Amiga comment at level 1",
       lzh_amiga_member(1, "A.EXE", "note", "x"),
       {{"A.EXE", "A.EXE", false, {{"comment", "note"}}}}},
      {"a NUL in a filename header",
       level2({{0x01, std::string("A.EXE\0note", 10)}}),
       {{"A.EXE", "A.EXE", false, {{"comment", "note"}}}}},
      {"a comment header",
       level2({{0x01, "A.EXE"}, {0x3F, "hello"}}),
       {{"A.EXE", "A.EXE", false, {{"comment", "hello"}}}}},
      {"a header of a kind nobody reads",
       level2({{0x01, "A.EXE"}, {0x71, "xyz"}}),
       {{"A.EXE", "A.EXE", false, {{"extended header 0x71", "xyz"}}}}},
      {"a known header longer than its fields",
       level2({{0x01, "A.EXE"}, {0x54, unix_times + "extra"}}),
       {{"A.EXE", "A.EXE", false, {{"extended header 0x54", "extra"}}}}},
      {"the Unix headers are structure",
       level2({{0x01, "A.EXE"},
               {0x50, std::string("\xA4\x81", 2)},
               {0x51, std::string("\xE8\x03\xE8\x03", 4)},
               {0x52, "users"},
               {0x53, "someone"},
               {0x54, unix_times}}),
       {{"A.EXE", "A.EXE", false, {}}}},
      {"padding that is not all zero",
       level2({{0x01, "A.EXE"}}, std::string("\0pad", 4)),
       {{"A.EXE", "A.EXE", false, {{"header padding", std::string("\0pad", 4)}}}}},
      {"zero padding", level2({{0x01, "A.EXE"}}, std::string(5, '\0')), {{"A.EXE", "A.EXE", false, {}}}},
      {"a PMarc extension area",
       level0("-pm0-", "a comment"),
       {{"A.EXE", "A.EXE", false, {{"extension area", "a comment"}}}}},
      {"an extension area of a kind lhasa does not read",
       level0("-lh0-", "Zstuff"),
       {{"A.EXE", "A.EXE", false, {{"extension area", "Zstuff"}}}}},
      {"a level-1 area before the chain",
       [] {
         std::string bytes = lzh_member(1, "A.EXE", "MZ");
         // Two bytes more in the base header, between the system byte and
         // the first extended header's size.
         std::string header = bytes.substr(0, 2 + static_cast<unsigned char>(bytes[0]));
         header.insert(header.size() - 2, "ab");
         // The size byte must grow with the two inserted bytes, or the walk would take the chain's
         // first size from the wrong place. The compressed size needs no change, as at level 1 it
         // counts the extended headers and data but not the base header.
         header[0] = static_cast<char>(header[0] + 2);
         std::vector<unsigned char> sealed(header.begin(), header.end());
         // Renews the checksum after the insertion. There is no common header, so crc_at is 0 and
         // no header CRC is written.
         seal_lha_header(1, sealed, 0);
         // header.size() - 2 is the length of the base header before the insertion, so the rest is
         // taken from where the old one ended.
         return std::string(sealed.begin(), sealed.end()) + bytes.substr(header.size() - 2);
       }(),
       {{"A.EXE", "A.EXE", false, {{"extension area", "ab"}}}}},
      {"a plain \"|\" in a name", lzh_member(0, "A|B.EXE", "MZ"), {{"A|B.EXE", "A|B.EXE", false, {}}}},
  };
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.label);
    lha_verdict v = walk(c.members + '\0');
    // Folder entries where lhasa gives up must pass this too: lhasa_stops is a remark on a member,
    // not a fault of the archive.
    ASSERT_TRUE(v.intact) << v.reason;
    // The counts are asserted before the loops because they index the expected lists with the
    // walked ones' positions.
    ASSERT_EQ(c.expected.size(), v.members.size());
    for (size_t i = 0; i < v.members.size(); ++i) {
      const lha_member& m = v.members[i];
      EXPECT_EQ(c.expected[i].name, m.name);
      EXPECT_EQ(c.expected[i].lhasa_name, m.lhasa_name);
      EXPECT_EQ(c.expected[i].lhasa_stops, m.lhasa_stops);
      ASSERT_EQ(c.expected[i].texts.size(), m.texts.size());
      for (size_t t = 0; t < m.texts.size(); ++t) {
        EXPECT_EQ(c.expected[i].texts[t].what, m.texts[t].what);
        EXPECT_EQ(c.expected[i].texts[t].bytes, m.texts[t].bytes);
      }
    }
  }
}

}  // namespace formats
