/*
 * Builds small LZH archives in memory, breaks or extends them at chosen bytes, and checks the
 * verdict, names, sizes and fault text that the header walk returns. Most tests go through one
 * helper that wraps a string as an archive and walks it. The listing tests then compare a walk's
 * members with the text lhasa or bsdtar prints: the text is first read into entries, and only a
 * listing that could be read is compared. Some tests run the lhasa and bsdtar programs on files in
 * a scratch folder, so both must be installed. For bsdtar the archive is first copied, with a new
 * header where libarchive would refuse the stored one.
 */
#include "tools/standin/lha_headers.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"
#include "tools/standin/formats_fixtures.h"
#include "tools/standin/lha_fixtures.h"
#include "tools/standin/lha_listing.h"

using namespace test_support;

using fixtures::lzh_member;

namespace {

// The view made here only points into the string, so the string must live until the walk returns.
// A temporary passed as the argument does, since it lasts to the end of the full expression.
lha_verdict walk(const std::string& bytes) { return walk_lha_headers(bytes_of_buffer(bytes.data(), bytes.size())); }

// Leaves out the end byte, so callers append it. Used bare, the result is the archive cut at a
// member boundary.
std::string two_members(int level) {
  return lzh_member(level, "HELLO.COM", "hello com") + lzh_member(level, "BIG.EXE", std::string(300, 'x'));
}

// Works on its own copy, so one good archive can feed several cases. XOR with a nonzero value
// changes the byte whatever it held; the position must lie inside the string.
std::string flip(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x55);
  return s;
}

}  // namespace

// The length 9 leaves out the literal's terminating NUL, which would change the CRC.
TEST(LhaHeaders, CrcMatchesTheKnownExample) {
  // The stored CRC of "hello com" in a known-good lhasa-tested archive.
  EXPECT_EQ(0x756F, crc16_arc("hello com", 9));
}

TEST(LhaHeaders, GoodArchivesOfEveryLevel) {
  for (int level : {0, 1, 2}) {
    // The end byte needs a counted string or a char: the literal "\0" would convert to an empty
    // string and append nothing.
    std::string a = two_members(level) + std::string(1, '\0');
    lha_verdict v = walk(a);
    EXPECT_TRUE(v.intact) << "level " << level << ": " << v.reason;
    // Stops here on a wrong count, because the lines below index both members.
    ASSERT_EQ(2u, v.members.size()) << "level " << level;
    EXPECT_EQ("HELLO.COM", v.members[0].name) << "level " << level;
    EXPECT_EQ("BIG.EXE", v.members[1].name) << "level " << level;
    // 9 bytes of "hello com" plus 300 of "x" make 309.
    EXPECT_EQ(309u, v.total_original) << "level " << level;
    EXPECT_EQ(level, v.members[1].level);
    // The end byte is the last byte here, so its offset is one less than the size.
    EXPECT_EQ(a.size() - 1, v.end_offset) << "level " << level;
  }
}

TEST(LhaHeaders, DirectoryPartsBecomeSlashes) {
  // A level 0 name stored with a backslash comes back with a slash. Using at() makes an empty
  // member list throw instead of reading out of bounds.
  EXPECT_EQ("SUB/DEEP.EXE", walk(lzh_member(0, "SUB\\DEEP.EXE", "d") + '\0').members.at(0).name);
  EXPECT_EQ("SUB/DEEP.EXE", walk(lzh_member(2, "SUB/DEEP.EXE", "d") + '\0').members.at(0).name);
}

TEST(LhaHeaders, FaultsAreNamed) {
  const std::string good0 = two_members(0) + '\0';
  const std::string good2 = two_members(2) + '\0';
  // Members lie end to end, so the length of the first one built alone is the offset of the second
  // header. Adding 12 to it reaches a byte inside the second header.
  const size_t first0 = lzh_member(0, "HELLO.COM", "hello com").size();
  const size_t first2 = lzh_member(2, "HELLO.COM", "hello com").size();
  // Each reason is matched by a fragment, so the text around it may change. Cutting 20 bytes from
  // the level 0 archive takes the end byte and 19 of the last member's 300 data bytes, which
  // leaves both headers whole.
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
         // The method sits in bytes 2 to 6, so this makes "-lh0-" style text end in "q-". The
         // header CRC is not recomputed, so the case also needs the method fault to be reported
         // ahead of a CRC mismatch.
         s[5] = 'q';
         return s;
       }(), "unknown method"},
      {"bad level", [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         // Byte 20 holds the header level. It decides how the rest of the header is read, so it
         // has to be judged before any CRC.
         s[20] = 7;
         return s;
       }(), "unsupported header level 7"},
      {"size overruns the file", [] {
         std::string s = lzh_member(2, "A.COM", "a") + '\0';
         s[7] = '\x7F';  // compressed size, CRC fixed below so only the size is wrong
         s[11] = '\x7F';
         // The CRC is computed with its own field as zero, so the field must be cleared before the
         // sum is taken and filled in afterwards, low byte first.
         s[27] = s[28] = 0;
         // Leaves out the last two bytes, the one data byte "a" and the end byte, so that the CRC
         // covers exactly the header.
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
  // 100 bytes stay under the limit of 1024 for transfer padding.
  std::string a = two_members(1) + '\0' + std::string(100, '\x1A');
  EXPECT_TRUE(walk(a).intact) << walk(a).reason;
}

TEST(LhaHeaders, TraversalNames) {
  // Only a whole component counts, so "..A.COM" passes. Two dots followed by a space or by a third
  // dot count like "..", while a single "." does not. Both separators are tried, and a drive
  // letter counts even without a separator after it.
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
    // The verdict owns its strings and numbers, so it can still be read once the file is closed.
    close_archive_bytes(b);
    EXPECT_TRUE(v.intact) << v.reason;
    child_options o;
    o.argv = {"lhasa", "t", path};
    child_result r = run_child(o);
    EXPECT_EQ(0, r.exit_code) << "level " << level << ": " << r.out << r.err;
    // An exit code of 0 alone would not show that a member was unpacked, since lhasa also passes
    // files holding none. The word in its output does.
    EXPECT_NE(std::string::npos, r.out.find("Tested")) << "level " << level << ": " << r.out;
  }
  archive_bytes b;
  std::string error;
  EXPECT_FALSE(open_archive_bytes(dir + "/MISSING.LZH", b, error));
  EXPECT_NE(std::string::npos, error.find("MISSING.LZH")) << error;
  remove_tree(dir);
}

TEST(LhaHeaders, OnlyTransferPaddingMayFollowTheEndByte) {
  const std::string a = two_members(2) + '\0';
  // The limit is tried from both sides: 1023 bytes pass and 1024 fail. The kind of byte counts as
  // well as the number, so one "x" after ten padding bytes fails, and so does a second archive
  // that would be intact by itself.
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
  lha_verdict v = walk(lha_fixtures::two_named_member("EVIL.EXE", "GAME.TXT", "x") + lzh_member(0, "SUB\\A.COM", "a") +
                       lzh_member(2, "D/B.COM", "b") + '\0');
  ASSERT_TRUE(v.intact) << v.reason;
  // The filename header wins over the base header's name, and the overridden name is kept in
  // header_name so that both can be screened.
  EXPECT_EQ("GAME.TXT", v.members[0].name);
  EXPECT_EQ("EVIL.EXE", v.members[0].header_name);
  EXPECT_EQ("SUB/A.COM", v.members[1].name);
  EXPECT_EQ("SUB/A.COM", v.members[1].header_name);
  EXPECT_EQ("D/B.COM", v.members[2].name);
  // A level 2 base header has no name field, so header_name stays empty.
  EXPECT_EQ("", v.members[2].header_name);
  // Readers differ on which of two filename headers counts.
  lha_verdict twice = walk(lha_fixtures::twice_named_member("GAME.TXT", "EVIL.EXE", "x") + '\0');
  EXPECT_FALSE(twice.intact);
  EXPECT_NE(std::string::npos, twice.reason.find("a second file name header")) << twice.reason;
}

TEST(LhaListing, LhasaVerboseLinesAgainstTheWalk) {
  const std::string rule = "---------- ----------- ------- ------- ------ ---------- ------------ -------------\n";
  const std::string head = " PERMSSN    UID  GID    PACKED    SIZE  RATIO METHOD CRC     STAMP          NAME\n" + rule;
  // Begins with the closing rule that the reader needs to find; the case without this foot is
  // refused. The count of 2 files in it is not held against the entries, as the one-entry listing
  // at the end of this test still agrees.
  const std::string foot = rule + " Total         2 files     312     312 100.0%            Dec 23 18:37\n";
  const std::string hello = "[generic]                    9       9 100.0% -lh0- 756f Jun  1  1994 hello.com\n";
  const std::string big = "[MS-DOS]                   300     300 100.0% -lh0- 1234 Jul  4  2020 big.exe\n";
  lha_verdict v = walk(two_members(0) + '\0');
  ASSERT_TRUE(v.intact) << v.reason;
  struct listing_case {
    const char* name;
    std::string output;
    const char* fault;  // empty: agrees; "shape": not read
  } cases[] = {
      {"agrees", head + hello + big + foot, ""},
      {"an entry less", head + hello + foot, "lhasa lists 1 entry where its headers hold 2"},
      {"another name", head + hello + "[MS-DOS]      300     300 100.0% -lh0- 1234 Jul  4  2020 big.com\n" + foot,
       "entry 2 is BIG.EXE in its headers but big.com to lhasa"},
      {"another size", head + hello + "[MS-DOS]      300     299 100.0% -lh0- 1234 Jul  4  2020 big.exe\n" + foot,
       "entry 2 (BIG.EXE) has another method or size"},
      {"another method", head + hello + "[MS-DOS]      300     300 100.0% -lh5- 1234 Jul  4  2020 big.exe\n" + foot,
       "has another method or size"},
      {"no closing rule", head + hello + big, "shape"},
      {"no rule", "LHa: Error: FOO.LZH: No such file\n", "shape"},
      {"a line of another shape", head + hello + "LHa: Error: bad header\n" + foot, "shape"},
  };
  for (const listing_case& c : cases) {
    std::vector<lhasa_listed_entry> entries;
    std::string reason;
    bool read = read_lhasa_listing(c.output, entries, reason);
    // These outputs must be refused by the reader itself, with a reason, so there are no entries
    // to compare.
    if (std::string(c.fault) == "shape") {
      EXPECT_FALSE(read) << c.name;
      EXPECT_FALSE(reason.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(read) << c.name << ": " << reason;
    std::string fault = lhasa_listing_fault(v, entries);
    // Agreement needs its own exact check: searching for an empty fragment succeeds in any string
    // and would let a real fault pass.
    if (std::string(c.fault).empty()) EXPECT_EQ("", fault) << c.name;
    else EXPECT_NE(std::string::npos, fault.find(c.fault)) << c.name << ": " << fault;
  }
  // lhasa shows a byte outside printable ASCII as "?", and a name stored
  // in capitals lower-cased.
  lha_verdict high = walk(lzh_member(0, "HI\xE9.EXE", "x") + '\0');
  std::vector<lhasa_listed_entry> entries;
  std::string reason;
  ASSERT_TRUE(read_lhasa_listing(head + "[generic]     1       1 100.0% -lh0- 0000 Jun  1  1994 hi?.exe\n" + foot,
                                 entries, reason));
  // The stored byte 0xE9 matches "?" and the capitals match lower case, so neither counts as
  // another name.
  EXPECT_EQ("", lhasa_listing_fault(high, entries));
}

TEST(LhaListing, BsdtarNamesAgainstTheWalk) {
  // The stored byte 0xE9 reaches bsdtar's output as the UTF-8 pair C3 A9, which is U+00E9, and is
  // read back to the one byte. U+20AC in a case below has no single byte to go back to, so that
  // listing is refused.
  lha_verdict v = walk(lzh_member(0, "A\\HI\xE9.EXE", "x") + lzh_member(0, "b.com", "y") + '\0');
  ASSERT_TRUE(v.intact) << v.reason;
  struct names_case {
    const char* name;
    std::string output;
    const char* fault;  // empty: agrees; "shape": not read
  } cases[] = {
      {"agrees", "A/HI\xC3\xA9.EXE\nb.com\n", ""},
      {"case aside", "a/hi\xC3\xA9.exe\nB.COM\n", ""},
      {"an entry more", "A/HI\xC3\xA9.EXE\nb.com\nC.EXE\n", "bsdtar lists 3 entries where its headers hold 2"},
      {"another name", "A/HI\xC3\xA9.EXE\nc.com\n", "entry 2 is b.com in its headers but c.com to bsdtar"},
      {"a character beyond U+00FF", "A/HI\xE2\x82\xAC.EXE\nb.com\n", "shape"},
      {"a cut escape", "A/HI\\30\n", "shape"},
  };
  for (const names_case& c : cases) {
    std::vector<std::string> names;
    std::string reason;
    bool read = read_bsdtar_listing(c.output, names, reason);
    if (std::string(c.fault) == "shape") {
      EXPECT_FALSE(read) << c.name;
      continue;
    }
    ASSERT_TRUE(read) << c.name << ": " << reason;
    std::string fault = bsdtar_listing_fault(v, names);
    if (std::string(c.fault).empty()) EXPECT_EQ("", fault) << c.name;
    else EXPECT_NE(std::string::npos, fault.find(c.fault)) << c.name << ": " << fault;
  }
  // bsdtar's escapes stand for the bytes stored.
  std::vector<std::string> names;
  std::string reason;
  ASSERT_TRUE(read_bsdtar_listing("C\\001\\\\D\\302\\200\\t.EXE\n", names, reason)) << reason;
  // Octal escapes are undone before the UTF-8 is: \302\200 gives the bytes C2 80, which is U+0080
  // and so the stored byte 0x80. The doubled backslash becomes one backslash and does not turn
  // into a separator.
  EXPECT_EQ((std::vector<std::string>{std::string("C\x01\\D\x80\t.EXE")}), names);
}

namespace {

// The archive as bsdtar reads it in the test: each header libarchive
// refuses rewritten, everything else as is.
std::string libarchive_copy(const std::string& archive, const lha_verdict& v, size_t* rewritten) {
  // The verdict must come from walking this same archive and be intact, because its offsets are
  // used to slice the bytes.
  std::string out;
  *rewritten = 0;
  for (const lha_member& m : v.members) {
    // Runs from the start of the header to the start of the data, so extended headers are
    // included.
    std::vector<unsigned char> header(archive.begin() + static_cast<std::ptrdiff_t>(m.header_offset),
                                      archive.begin() + static_cast<std::ptrdiff_t>(m.data_offset));
    std::vector<unsigned char> patched;
    if (libarchive_readable_header(m, header, patched)) {
      header = patched;
      ++*rewritten;
    }
    out.append(header.begin(), header.end());
    // The data is located by its offset in the source archive, so a rewritten header may have
    // another length without shifting what is copied.
    out += archive.substr(static_cast<size_t>(m.data_offset), static_cast<size_t>(m.compressed_size));
  }
  // Keeps the end byte and any padding after it. With no header rewritten, the pieces join up to
  // the input byte for byte.
  return out + archive.substr(static_cast<size_t>(v.end_offset));
}

}  // namespace

// Every header level, extended header and method that lhasa reads: the
// walk takes it, lhasa tests it intact and lists what the walk holds, and
// bsdtar reads the same names from the copy it is given.
TEST(LhaHeaders, EveryFormLhasaReads) {
  std::string dir = make_scratch_dir("lha-forms");
  for (const lha_fixtures::archive_form& form : lha_fixtures::lhasa_forms("MZ the member's own bytes\r\n")) {
    SCOPED_TRACE(form.name);
    lha_verdict v = walk(form.archive);
    ASSERT_TRUE(v.intact) << v.reason;
    std::vector<std::string> names;
    for (const lha_member& m : v.members) names.push_back(m.name);
    EXPECT_EQ(form.names, names);
    EXPECT_FALSE(v.has_link);

    const std::string path = dir + "/FORM.LZH";
    write_file(path, form.archive);
    child_options tested;
    tested.argv = {"lhasa", "t", path};
    child_result t = run_child(tested);
    EXPECT_EQ(0, t.exit_code) << t.out << t.err;
    // Looks for the error text as well as the exit code, so a member whose data fails its CRC is
    // caught either way.
    EXPECT_EQ(std::string::npos, t.out.find("CRC error")) << t.out;
    child_options listed;
    listed.argv = {"lhasa", "v", path};
    child_result l = run_child(listed);
    std::vector<lhasa_listed_entry> entries;
    std::string reason;
    ASSERT_TRUE(read_lhasa_listing(l.out, entries, reason)) << reason << "\n" << l.out;
    EXPECT_EQ("", lhasa_listing_fault(v, entries)) << l.out;

    size_t rewritten = 0;
    // Overwrites the file lhasa has just read, so both lhasa runs must come before this.
    write_file(path, libarchive_copy(form.archive, v, &rewritten));
    child_options streamed;
    // Reading names as ISO-8859-1 turns each stored byte into one character up to U+00FF, and the
    // UTF-8 locale prints it as such. That lets the listing reader recover the stored bytes.
    streamed.argv = {"bsdtar", "--options", "lha:hdrcharset=ISO-8859-1", "-tf", path};
    streamed.env = {"LC_ALL=C.UTF-8"};
    child_result b = run_child(streamed);
    EXPECT_EQ(0, b.exit_code) << b.err;
    std::vector<std::string> bsdtar_names;
    ASSERT_TRUE(read_bsdtar_listing(b.out, bsdtar_names, reason)) << reason;
    EXPECT_EQ("", bsdtar_listing_fault(v, bsdtar_names)) << b.out;
    // The copy is one our own walk reads alike, rewritten headers and all.
    lha_verdict copy = walk(libarchive_copy(form.archive, v, &rewritten));
    ASSERT_TRUE(copy.intact) << copy.reason;
    ASSERT_EQ(v.members.size(), copy.members.size());
    for (size_t i = 0; i < v.members.size(); ++i) {
      EXPECT_EQ(v.members[i].name, copy.members[i].name);
      EXPECT_EQ(v.members[i].compressed_size, copy.members[i].compressed_size);
      EXPECT_EQ(v.members[i].original_size, copy.members[i].original_size);
    }
  }
  remove_tree(dir);
}

// libarchive reads as uploaded what it can; it gets a rewritten header
// only for what it refuses.
TEST(LhaListing, LibarchiveGetsARewrittenHeaderOnlyWhereItRefusesOne) {
  using lha_fixtures::member_spec;
  struct view_case {
    const char* name;
    member_spec member;
    bool rewritten;
  };
  member_spec plain;
  plain.data = "MZ";
  plain.extended = {{0x01, "A.EXE"}};
  // Changes a copy, so every case starts from the same plain member and differs only in what its
  // lambda sets.
  auto with = [&](auto change) {
    member_spec m = plain;
    change(m);
    return m;
  };
  // The two folder cases differ by a single byte: "SUB" needs a rewritten header, while "SUB"
  // ending in the separator 0xFF does not.
  const view_case cases[] = {
      {"level 2, -lh0-", plain, false},
      {"level 3", with([](member_spec& m) { m.level = 3; }), false},
      {"-lh5-", with([](member_spec& m) {
         m.method = "-lh5-";
         m.packed = lha_fixtures::literal_block("MZ", 4);
       }), false},
      {"-lhx-", with([](member_spec& m) {
         m.method = "-lhx-";
         m.packed = lha_fixtures::literal_block("MZ", 5);
       }), true},
      {"-pm0-", with([](member_spec& m) { m.method = "-pm0-"; }), true},
      {"-lz4- above level 0", with([](member_spec& m) { m.method = "-lz4-"; m.level = 1; }), true},
      {"attribute 0x21", with([](member_spec& m) { m.attribute = 0x21; }), true},
      {"OS-9/68k length", with([](member_spec& m) { m.os_id = 'K'; m.os9_68k_length = true; }), true},
      {"no common header", with([](member_spec& m) { m.common_header = false; }), true},
      {"folder without its last separator", with([](member_spec& m) { m.extended.push_back({0x02, "SUB"}); }), true},
      {"folder with it", with([](member_spec& m) { m.extended.push_back({0x02, "SUB\xFF"}); }), false},
      {"code page header", with([](member_spec& m) { m.extended.push_back({0x46, std::string(4, '\0')}); }), true},
  };
  for (const view_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive = lha_fixtures::member_bytes(c.member) + '\0';
    lha_verdict v = walk(archive);
    ASSERT_TRUE(v.intact) << v.reason;
    size_t rewritten = 0;
    std::string copy = libarchive_copy(archive, v, &rewritten);
    // Each archive has one member, so the count is 0 or 1.
    EXPECT_EQ(c.rewritten ? 1u : 0u, rewritten);
    if (!c.rewritten) {
      EXPECT_EQ(archive, copy);
    }
  }
}

// What lhasa reads but a careful screener refuses, and the malformed
// forms of the newer headers.
TEST(LhaHeaders, NewerFormsThatAreRefused) {
  using lha_fixtures::member_spec;
  member_spec plain;
  plain.data = "MZ";
  plain.extended = {{0x01, "A.EXE"}};
  // Unlike its namesake in the test above, this one returns finished archive bytes with the end
  // byte, ready to be damaged further.
  auto with = [&](auto change) {
    member_spec m = plain;
    change(m);
    return lha_fixtures::member_bytes(m) + '\0';
  };
  std::string sizes;
  // The header holds two 64-bit sizes, packed then original, each written as a low and a high
  // half. They read 3 and 2, while the member stores 2 bytes.
  fixtures::put32(sizes, 3);  // one byte more than stored
  fixtures::put32(sizes, 0);
  fixtures::put32(sizes, 2);
  fixtures::put32(sizes, 0);
  std::string level3 = with([](member_spec& m) { m.level = 3; });
  std::string wide = level3;
  wide[0] = 8;  // a word size of 8
  std::string huge = level3;
  // Bytes 24 to 27 hold the level 3 header length, low byte first, so 0x20 in the third byte adds
  // 0x200000, or 2 MiB.
  huge[26] = 0x20;  // a length of 2 MiB and more
  std::string level1_crc = with([](member_spec& m) {
    m.level = 1;
    // Placed first in the chain, with the stored CRC reading 0x3412.
    m.extended.insert(m.extended.begin(), {0x00, std::string("\x12\x34", 2)});
  });
  struct refused_case {
    const char* name;
    std::string archive;
    const char* reason_part;
  } cases[] = {
      {"-lh2-, which lhasa cannot unpack", with([](member_spec& m) { m.method = "-lh2-"; }), "unknown method -lh2-"},
      {"a level-3 word size of 8", wide, "word size is not 4"},
      {"a level-3 header over 1 MiB", huge, "header longer than 1 MiB"},
      {"a multi-volume header", with([](member_spec& m) { m.extended.push_back({0x39, std::string(8, '\0')}); }),
       "a member continued in another volume"},
      {"64-bit sizes that disagree", with([&](member_spec& m) { m.extended.push_back({0x42, sizes}); }),
       "64-bit size header that disagrees"},
      {"two common headers", with([](member_spec& m) { m.extended.push_back({0x00, std::string(2, '\0')}); }),
       "a second common header"},
      {"a level-1 common header with a wrong CRC", level1_crc, "header CRC mismatch"},
      {"level-1 extended headers over 1 MiB", with([](member_spec& m) {
         m.level = 1;
         // A level 1 extended header has a 16-bit size, so only a chain can pass 1 MiB. 17 times
         // 65000 is 1,105,000, over the limit of 1,048,576; 16 would give 1,040,000 and stay
         // under.
         m.extended.insert(m.extended.end(), 17, {0x3F, std::string(65000, 'c')});
       }), "header longer than 1 MiB"},
      {"a level-3 header CRC wrong", [&] {
         std::string s = level3;
         // Byte 9 is the third byte of the compressed size, so 2 becomes 65,538. The CRC fault
         // must be reported before the size is followed, or the reason would be data running past
         // the end.
         s[9] ^= 1;
         return s;
       }(), "header CRC mismatch"},
      {"a level-3 extended header past its bound", with([](member_spec& m) {
         m.level = 3;
         // The replace that follows hits this header's size field. The first size field is at 28,
         // the common header takes 7 bytes from 32 and the name header 10 from 39, whose last 4,
         // from 45, give the size of the next. 255 is far more than the bytes left.
         m.extended.push_back({0x3F, "comment"});
       }).replace(45, 4, std::string("\xFF\x00\x00\x00", 4)), "extended header overruns its bound"},
      {"a level-3 extended header too short", with([](member_spec& m) { m.level = 3; })
                                                  .replace(28, 4, std::string("\x04\x00\x00\x00", 4)),
       "extended header too short"},
  };
  for (const refused_case& c : cases) {
    lha_verdict v = walk(c.archive);
    EXPECT_FALSE(v.intact) << c.name;
    EXPECT_NE(std::string::npos, v.reason.find(c.reason_part)) << c.name << ": " << v.reason;
  }
  // Some reader would make each of these a symbolic link.
  struct link_case {
    // All four carry the mode 0xA1FF, low byte first, whose top digit 0xA marks a symbolic link.
    // It sits at a different place in each: at the start of the Unix mode and new attribute
    // headers, after two bytes in the OS/2 one, and after six in the level 0 area.
    const char* name;
    std::string archive;
  } links[] = {
      {"Unix mode header", with([](member_spec& m) { m.extended.push_back({0x50, std::string("\xFF\xA1", 2)}); })},
      {"OS/2 attributes", with([](member_spec& m) {
         m.extended.push_back({0x7F, std::string("\x20\x00\xFF\xA1", 4) + std::string(12, '\0')});
       })},
      {"new attributes", with([](member_spec& m) {
         m.extended.push_back({0xFF, std::string("\xFF\xA1\x00\x00", 4) + std::string(16, '\0')});
       })},
      {"level-0 Unix area", [] {
         member_spec m;
         m.level = 0;
         m.base_name = "A.EXE";
         m.data = "x";
         // The length is given because the text holds NUL bytes, at which a plain literal would be
         // cut.
         m.level0_area = std::string("U\x00\x00\x00\x00\x5F\xFF\xA1\x00\x00\x00\x00", 12);
         return lha_fixtures::member_bytes(m) + '\0';
       }()},
  };
  for (const link_case& c : links) {
    lha_verdict v = walk(c.archive);
    // Prints the reason if the walk gave no member, and guards the index below.
    ASSERT_EQ(1u, v.members.size()) << c.name << ": " << v.reason;
    EXPECT_TRUE(v.members[0].is_link) << c.name;
    EXPECT_TRUE(v.has_link) << c.name;
  }
}

TEST(LhaListing, NamesAsLhasaShowsThem) {
  // Empty and "." components vanish, and ".." takes the component before it away or is dropped
  // when there is none. A leading slash and a trailing one both stay.
  struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"A.EXE", "A.EXE"},           {"./A.EXE", "A.EXE"},         {"SUB//A.EXE", "SUB/A.EXE"},
      {"SUB/./B/A.EXE", "SUB/B/A.EXE"}, {"SUB/../A.EXE", "A.EXE"}, {"../../A.EXE", "A.EXE"},
      {"/ABS/A.EXE", "/ABS/A.EXE"}, {"SUB/", "SUB/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, lhasa_path(c.stored)) << c.stored;
}
