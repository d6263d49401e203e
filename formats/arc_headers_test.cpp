/*
 * Builds archives as strings in memory and checks what the header walker says of them, then what
 * the PAK trailer functions make of a walked verdict. The pieces are joined in file order,
 * members, end marker and tail, so most cases are one small change to the same good archive of two
 * members. Rejected archives are matched on part of their reason as well, since a case could
 * otherwise fail for the wrong cause and still pass the test.
 */
#include "formats/arc_headers.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/little_endian.h"
#include "formats/test_archives.h"

namespace formats {

namespace {

// A temporary string may be passed: it lives until the walk returns, and the verdict keeps its
// names and records in strings of its own.
arc_verdict walk(const std::string& bytes) { return walk_arc_headers(bytes_of_buffer(bytes.data(), bytes.size())); }

// The contents are 9 and 300 bytes long, which gives the total of 309 that GoodArchive expects.
std::string two_members() {
  return arc_member("HELLO.COM", "hello com") + arc_member("BIG.EXE", std::string(300, 'x'));
}

std::string record(int type, int member, const std::string& bytes) { return pak_record_bytes(type, member, bytes); }
const std::string records_end = pak_records_end();

}  // namespace

TEST(ArcHeaders, GoodArchive) {
  arc_verdict v = walk(two_members() + arc_end());
  EXPECT_TRUE(v.intact) << v.reason;
  ASSERT_EQ(2u, v.members.size());
  EXPECT_EQ("HELLO.COM", v.members[0].name);
  EXPECT_EQ(309u, v.total_original);
  EXPECT_FALSE(v.has_pak_records);
}

TEST(ArcHeaders, FaultsAreNamed) {
  const std::string good = two_members() + arc_end();
  // The size of the first member is also the offset of the second header: first + 12 cuts inside
  // that header, and replacing the byte at first spoils its 0x1A.
  const size_t first = arc_member("HELLO.COM", "hello com").size();
  // Only a part of the reason is compared, as many reasons also carry offsets. In the table, the
  // three-byte record passes its length because a plain literal would end at the NUL, and
  // substr(0, 9) leaves a full 8-byte record head with one of its two data bytes.
  struct fault_case {
    const char* name;
    std::string bytes;
    const char* reason_part;
  } cases[] = {
      {"empty file", "", "empty file"},
      {"only the end marker", arc_end(), "no members"},
      {"garbage", "PK\x03\x04 not an arc", "not an ARC archive"},
      {"cut at a member boundary", two_members(), "end marker missing"},
      {"cut inside the end marker", two_members() + "\x1A", "cut inside the end marker"},
      {"cut inside a header", good.substr(0, first + 12), "cut inside a member header"},
      {"cut inside the data", good.substr(0, good.size() - 40), "runs past the end"},
      {"bad second header", good.substr(0, first) + "X" + good.substr(first + 1), "bad member header"},
      {"unknown method", arc_member("A.COM", "a", 40) + arc_end(), "unknown method 40"},
      {"name without end",
       [] {
         std::string s = arc_member("A.COM", "a") + arc_end();
         // Bytes 2 to 14 are the whole 13-byte name field, so filling them removes each NUL that
         // could end the name.
         for (int i = 2; i < 15; ++i) s[i] = 'N';
         return s;
       }(),
       "bad member name"},
      {"stored sizes differ", arc_member("A.COM", "abc", 2, 9999) + arc_end(), "sizes differ"},
      {"junk after the end marker", good + "JUNK", "after the end marker"},
      {"junk after the records", good + record(1, 0, "hi") + records_end + "JUNK", "after the PAK records"},
      // A second archive after the end marker: no tool here reads it.
      {"an archive after the end marker", good + arc_member("EVIL.COM", "hidden") + arc_end(),
       "bytes of other data after the end marker at offset"},
      {"padding too long for a transfer", good + std::string(1024, '\x1A'),
       "1024 bytes of padding after the end marker"},
      {"padding too long after the records", good + records_end + std::string(1024, '\0'),
       "padding after the PAK records"},
      {"padding, then data", good + std::string(100, '\x1A') + "MZ", "other data after the end marker"},
      {"records not closed", good + record(1, 0, "hi"), "PAK records not closed by FE 00"},
      {"record cut short", good + std::string("\xFE\x01\x00", 3), "PAK record cut short"},
      {"record of an unknown type", good + record(7, 0, "??") + records_end, "PAK record of unknown type 7"},
      {"record runs past the file", good + record(1, 0, "hi").substr(0, 9), "runs past the end of the file"},
      {"remark for a member not there", good + record(1, 3, "hi") + records_end,
       "remark record for member 3, which the archive does not hold"},
      {"path for the archive itself", good + record(2, 0, "SUB\\") + records_end,
       "path record for the archive, which the archive does not hold"},
      {"two paths for one member", good + record(2, 1, "A\\") + record(2, 1, "B\\") + records_end,
       "a second PAK path record for member 1"},
      {"crushed", arc_member("A.COM", "a") + arc_member("B.EXE", "zz", 10, 50) + arc_end(), "no Linux tool decodes"},
      {"distilled", arc_member("B.EXE", "zz", 11, 50) + arc_end(), "distilled (PAK method 11)"},
  };
  for (const fault_case& c : cases) {
    arc_verdict v = walk(c.bytes);
    EXPECT_FALSE(v.intact) << c.name;
    EXPECT_NE(std::string::npos, v.reason.find(c.reason_part)) << c.name << ": " << v.reason;
  }
  // The table checks only intact and the reason, so the flag for PAK's own methods is checked
  // here.
  EXPECT_TRUE(walk(arc_member("B.EXE", "zz", 10, 50) + arc_end()).pak_method);
}

TEST(ArcHeaders, TrailersThatAreAllowed) {
  const std::string good = two_members() + arc_end();
  // The path record stands in front of the comment, so the comment has to be found by type and
  // member number and not by its place.
  std::string with_records = good + record(2, 1, "SUB\\") + record(1, 0, "Old comment") + records_end;
  arc_verdict v = walk(with_records);
  EXPECT_TRUE(v.intact) << v.reason;
  EXPECT_TRUE(v.has_pak_records);
  ASSERT_EQ(2u, v.records.size());
  std::string comment;
  ASSERT_TRUE(read_pak_comment(v, comment));
  EXPECT_EQ("Old comment", comment);

  EXPECT_TRUE(walk(good + std::string(90, '\x1A')).intact);
  // Transfer padding is fewer than 1024 bytes of 0x1A or 0x00, after the
  // end marker or after the records.
  EXPECT_TRUE(walk(good + std::string(1023, '\0')).intact);
  EXPECT_TRUE(walk(with_records + std::string(1023, '\x1A')).intact);
  // The path was recorded for member 1, which is index 0. Member 2 has no path record and gives an
  // empty string.
  EXPECT_EQ("SUB\\", pak_member_path(v, 1 - 1));
  EXPECT_EQ("", pak_member_path(v, 1));
  std::string old_block = good + std::string(32, ' ');
  // Taken after the 32-byte archive comment and before the descriptor is added, so it is the
  // descriptor's own offset, which the block must end with.
  uint32_t descriptor = static_cast<uint32_t>(old_block.size());
  // The length 4 keeps the NUL in the descriptor's first bytes, 20 20 20 00, which announce an
  // archive comment alone.
  old_block += std::string("   \0", 4) + std::string(28, ' ') + "\x50\x4B\xAA\x55";
  put_le32(old_block, descriptor);
  EXPECT_TRUE(walk(old_block).intact) << walk(old_block).reason;
}

// The older comment block, laid out by its descriptor: an archive comment,
// member comments, or both, 32 bytes each. Bytes in front of it, more
// comments than members or a descriptor it does not know make it other data.
TEST(ArcHeaders, OldCommentBlockMustFitItsLayout) {
  const std::string good = two_members() + arc_end();
  // The position is measured after front is added, so the block always points at its real
  // descriptor. The case with data in front can then fail only because the descriptor is not where
  // the end marker requires it.
  auto block = [&](const std::string& front, const std::string& descriptor, int archive_comments, int member_comments) {
    std::string s = good + front + std::string(32 * archive_comments, 'c');
    uint32_t at = static_cast<uint32_t>(s.size());
    s += descriptor + std::string(28, ' ') + std::string(32 * member_comments, 'm') + "\x50\x4B\xAA\x55";
    put_le32(s, at);
    return s;
  };
  // The first byte 01 announces member comments; the fourth byte, 20 or 00, tells whether an
  // archive comment comes before the descriptor.
  const std::string archive_only("   \0", 4), members_only("\x01\x00\x00\x20", 4), both("\x01\x00\x00\x00", 4);
  // The archive has two members, so three comments are refused, while one comment in the "both"
  // row is enough. In the row without its archive comment the descriptor stands 32 bytes too early
  // for what it announces.
  struct block_case {
    const char* name;
    std::string bytes;
    bool intact;
  } cases[] = {
      {"archive comment", block("", archive_only, 1, 0), true},
      {"member comments", block("", members_only, 0, 2), true},
      {"both", block("", both, 1, 1), true},
      {"data in front", block(std::string(64, 'X'), archive_only, 1, 0), false},
      {"more comments than members", block("", members_only, 0, 3), false},
      {"member comments missing", block("", members_only, 0, 0), false},
      {"archive comment missing", block("", both, 0, 1), false},
      {"unknown descriptor", block("", std::string("\x02\x00\x00\x00", 4), 1, 1), false},
  };
  for (const block_case& c : cases) {
    arc_verdict v = walk(c.bytes);
    EXPECT_EQ(c.intact, v.intact) << c.name << ": " << v.reason;
    // A block that does not fit its layout is not reported as such: its bytes go on to the tail
    // check, which calls them other data.
    if (!c.intact) {
      EXPECT_NE(std::string::npos, v.reason.find("other data after the end marker")) << c.name << ": " << v.reason;
    }
  }
}

TEST(PakTrailer, BuildKeepsOtherRecordsAndReplacesTheComment) {
  // The old comment comes first here, while the expected bytes have the path first: kept records
  // hold their order and the new comment goes last.
  arc_verdict v = walk(two_members() + arc_end() + record(1, 0, "old") + record(2, 1, "SUB\\") + records_end);
  ASSERT_TRUE(v.intact) << v.reason;
  EXPECT_EQ(record(2, 1, "SUB\\") + record(1, 0, "new") + records_end, build_pak_trailer(v, "new"));
  // An empty comment removes the old one, but the path record still needs its closing FE 00.
  EXPECT_EQ(record(2, 1, "SUB\\") + records_end, build_pak_trailer(v, ""));
  arc_verdict plain = walk(two_members() + arc_end());
  // With no records and no comment not even FE 00 is written, so a plain archive stays plain.
  EXPECT_EQ("", build_pak_trailer(plain, ""));
}

TEST(PakTrailer, CommentTextStopsAtCtrlZ) {
  // The text ends at the first of the two Ctrl-Z bytes. The line holding a single dot is ordinary
  // text and stays.
  EXPECT_EQ("a\r\n.\r\nb\r\n", pak_comment_text("a\r\n.\r\nb\r\n\x1A\x1A junk"));
  EXPECT_EQ("no end", pak_comment_text("no end"));
}

}  // namespace formats
