// The lhasa and libarchive listings read against the header walk, and
// every form lhasa reads run through the real lhasa and libarchive.
#include "tools/standin/lha_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/lha_headers.h"
#include "formats/lha_test_archives.h"
#include "tools/standin/stream_listing.h"
#include "testing/test_support.h"

using namespace test_support;

using formats::lzh_member;

namespace {

// Walks an archive held in memory. Callers append the zero byte that ends an archive themselves.
formats::lha_verdict walk(const std::string& bytes) {
  return formats::walk_lha_headers(formats::bytes_of_buffer(bytes.data(), bytes.size()));
}

// Two stored members of 9 and 300 bytes, the sizes that the listing lines below repeat.
std::string two_members(int level) {
  return lzh_member(level, "HELLO.COM", "hello com") + lzh_member(level, "BIG.EXE", std::string(300, 'x'));
}

}  // namespace

// Feeds hand-written listings through both steps, reading and comparing, so it needs no lhasa to
// run.
TEST(LhaListing, LhasaVerboseLinesAgainstTheWalk) {
  // Opens with ten dashes and a blank, which is all the reader looks for in a rule.
  const std::string rule = "---------- ----------- ------- ------- ------ ---------- ------------ -------------\n";
  // The column titles stand before the first rule, so the reader skips them.
  const std::string head = " PERMSSN    UID  GID    PACKED    SIZE  RATIO METHOD CRC     STAMP          NAME\n" + rule;
  // Reading stops at the closing rule, so the totals behind it play no part in the result.
  const std::string foot = rule + " Total         2 files     312     312 100.0%            Dec 23 18:37\n";
  const std::string hello = "[generic]                    9       9 100.0% -lh0- 756f Jun  1  1994 hello.com\n";
  // The CRC column only has to be four hex digits: its value is used to find the name and is not
  // compared with the walk.
  const std::string big = "[MS-DOS]                   300     300 100.0% -lh0- 1234 Jul  4  2020 big.exe\n";
  formats::lha_verdict v = walk(two_members(0) + '\0');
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
    // Wrapped in std::string so that the characters are compared and not the two pointers.
    if (std::string(c.fault) == "shape") {
      EXPECT_FALSE(read) << c.name;
      EXPECT_FALSE(reason.empty()) << c.name;
      // A listing that was not read has no full set of entries, so there is nothing to compare.
      continue;
    }
    ASSERT_TRUE(read) << c.name << ": " << reason;
    std::string fault = lhasa_listing_fault(v, entries);
    // The empty fault needs its own branch: find("") succeeds in any text, so the search below
    // would pass whatever the fault said.
    if (std::string(c.fault).empty())
      EXPECT_EQ("", fault) << c.name;
    else
      EXPECT_NE(std::string::npos, fault.find(c.fault)) << c.name << ": " << fault;
  }
  // lhasa shows a byte outside printable ASCII as "?", and a name stored
  // in capitals lower-cased.
  formats::lha_verdict high = walk(lzh_member(0, "HI\xE9.EXE", "x") + '\0');
  std::vector<lhasa_listed_entry> entries;
  std::string reason;
  // Packed and size must both be 1, the length of the member's data, or the comparison would fail
  // on the sizes and not show what it makes of the name.
  ASSERT_TRUE(read_lhasa_listing(head + "[generic]     1       1 100.0% -lh0- 0000 Jun  1  1994 hi?.exe\n" + foot,
                                 entries, reason));
  EXPECT_EQ("", lhasa_listing_fault(high, entries));
}

// Covers both steps for libarchive: turning its UTF-8 back into bytes, and comparing the names by
// position.
TEST(LhaListing, LibarchiveNamesAgainstTheWalk) {
  // The first name is stored with a backslash while the lists below use "/", so every agreeing
  // case also relies on separators being folded. Its byte 0xE9 is C3 A9 in UTF-8.
  formats::lha_verdict v = walk(lzh_member(0, "A\\HI\xE9.EXE", "x") + lzh_member(0, "b.com", "y") + '\0');
  ASSERT_TRUE(v.intact) << v.reason;
  struct names_case {
    const char* name;
    std::vector<std::string> listed;
    const char* fault;  // empty: agrees; "shape": not read
  } cases[] = {
      {"agrees", {"A/HI\xC3\xA9.EXE", "b.com"}, ""},
      {"case aside", {"a/hi\xC3\xA9.exe", "B.COM"}, ""},
      {"an entry more", {"A/HI\xC3\xA9.EXE", "b.com", "C.EXE"}, "libarchive lists 3 entries where its headers hold 2"},
      {"another name", {"A/HI\xC3\xA9.EXE", "c.com"}, "entry 2 is b.com in its headers but c.com to libarchive"},
      {"a character beyond U+00FF", {"A/HI\xE2\x82\xAC.EXE", "b.com"}, "shape"},
      {"a cut character", {"A/HI\xC3", "b.com"}, "shape"},
  };
  // The two unreadable cases differ: E2 is a lead byte beyond U+00FF, and the lone C3 ends the
  // text before its second byte.
  for (const names_case& c : cases) {
    std::vector<std::string> names;
    std::string reason;
    bool read = read_libarchive_names(c.listed, names, reason);
    if (std::string(c.fault) == "shape") {
      EXPECT_FALSE(read) << c.name;
      EXPECT_NE(std::string::npos, reason.find("libarchive names an entry in a way that cannot be read back"))
          << c.name << ": " << reason;
      continue;
    }
    ASSERT_TRUE(read) << c.name << ": " << reason;
    std::string fault = libarchive_listing_fault(v, names);
    if (std::string(c.fault).empty())
      EXPECT_EQ("", fault) << c.name;
    else
      EXPECT_NE(std::string::npos, fault.find(c.fault)) << c.name << ": " << fault;
  }
  // Control bytes and the upper half of ISO-8859-1 come back as stored.
  std::vector<std::string> names;
  std::string reason;
  // Here C2 80 must come back as the single byte 0x80, and 01 and the tab as themselves.
  ASSERT_TRUE(read_libarchive_names({"C\x01\\D\xC2\x80\t.EXE"}, names, reason)) << reason;
  // The backslash is still there because reading keeps separators as listed; they are folded only
  // when names are compared.
  EXPECT_EQ((std::vector<std::string>{std::string("C\x01\\D\x80\t.EXE")}), names);
}

namespace {

// The archive as libarchive reads it in the test: each header it refuses
// rewritten, everything else as is.
std::string libarchive_copy(const std::string& archive, const formats::lha_verdict& v, size_t* rewritten) {
  // Puts the archive together again from each member's header and packed data, then the tail. The
  // count starts at 0 on every call, so calling it twice with one counter does not add up.
  std::string out;
  *rewritten = 0;
  for (const formats::lha_member& m : v.members) {
    // The header runs from header_offset up to data_offset, the range libarchive_readable_header
    // expects.
    std::vector<unsigned char> header(archive.begin() + static_cast<std::ptrdiff_t>(m.header_offset),
                                      archive.begin() + static_cast<std::ptrdiff_t>(m.data_offset));
    std::vector<unsigned char> patched;
    if (libarchive_readable_header(m, header, patched)) {
      header = patched;
      ++*rewritten;
    }
    out.append(header.begin(), header.end());
    // The packed data is copied by the walk's offsets into the original archive, which stay right
    // even when the header before it has grown.
    out += archive.substr(static_cast<size_t>(m.data_offset), static_cast<size_t>(m.compressed_size));
  }
  // The tail starts at end_offset and brings along the byte that ends the archive.
  return out + archive.substr(static_cast<size_t>(v.end_offset));
}

}  // namespace

// Every header level, extended header and method that lhasa reads: the
// walk takes it, lhasa tests it intact and lists what the walk holds, and
// libarchive reads the same names from the copy it is given.
TEST(LhaHeaders, EveryFormLhasaReads) {
  std::string dir = make_scratch_dir("lha-forms");
  for (const formats::lhasa_form& form : formats::lhasa_forms("MZ the member's own bytes\r\n")) {
    SCOPED_TRACE(form.name);
    formats::lha_verdict v = walk(form.archive);
    // Asserted, not expected, because everything after it relies on the members of this walk.
    ASSERT_TRUE(v.intact) << v.reason;
    std::vector<std::string> names;
    for (const formats::lha_member& m : v.members) names.push_back(m.name);
    EXPECT_EQ(form.names, names);
    EXPECT_FALSE(v.has_link);

    const std::string path = dir + "/FORM.LZH";
    // All forms use the same path, so each one replaces the archive of the form before it.
    write_file(path, form.archive);
    child_options tested;
    tested.argv = {"lhasa", "t", path};
    child_result t = run_child(tested);
    // Exit code and output are both checked, so a CRC error that lhasa prints fails the test
    // whatever code it exits with.
    EXPECT_EQ(0, t.exit_code) << t.out << t.err;
    EXPECT_EQ(std::string::npos, t.out.find("CRC error")) << t.out;
    child_options listed;
    listed.argv = {"lhasa", "v", path};
    child_result l = run_child(listed);
    std::vector<lhasa_listed_entry> entries;
    std::string reason;
    // The lhasa output is added to the message, since the reason alone does not show the whole
    // listing.
    ASSERT_TRUE(read_lhasa_listing(l.out, entries, reason)) << reason << "\n" << l.out;
    EXPECT_EQ("", lhasa_listing_fault(v, entries)) << l.out;

    // Filled by libarchive_copy but not checked here; which headers are rewritten is the subject
    // of the next test.
    size_t rewritten = 0;
    std::vector<std::string> streamed, libarchive_names;
    std::string why;
    ASSERT_EQ(standin::stream_listed,
              standin::list_stream_bytes(standin::stream_lha, libarchive_copy(form.archive, v, &rewritten), streamed, why))
        << why;
    ASSERT_TRUE(read_libarchive_names(streamed, libarchive_names, reason)) << reason;
    EXPECT_EQ("", libarchive_listing_fault(v, libarchive_names));
    // The copy is one our own walk reads alike, rewritten headers and all.
    formats::lha_verdict copy = walk(libarchive_copy(form.archive, v, &rewritten));
    // A rewritten header whose lengths no longer fit would lead the walk astray, so this checks
    // the corrections made after the insertions.
    ASSERT_TRUE(copy.intact) << copy.reason;
    ASSERT_EQ(v.members.size(), copy.members.size());
    // Only names and sizes are compared: the method may rightly differ, as -lhx- becomes -lh5- in
    // the copy.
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
  using formats::lzh_member_spec;
  struct view_case {
    const char* name;
    lzh_member_spec member;
    bool rewritten;
  };
  // The base of every case: a member that needs no rewriting, so that whatever a case changes is
  // the one cause of its result.
  lzh_member_spec plain;
  plain.data = "MZ";
  plain.extended = {{0x01, "A.EXE"}};
  // Changes a copy and returns it, so no case carries over into the next.
  auto with = [&](auto change) {
    lzh_member_spec m = plain;
    change(m);
    return m;
  };
  const view_case cases[] = {
      {"level 2, -lh0-", plain, false},
      {"level 3", with([](lzh_member_spec& m) { m.level = 3; }), false},
      {"-lh5-", with([](lzh_member_spec& m) {
         m.method = "-lh5-";
         m.packed = formats::literal_block("MZ", 4);
       }),
       false},
      {"-lhx-", with([](lzh_member_spec& m) {
         m.method = "-lhx-";
         m.packed = formats::literal_block("MZ", 5);
       }),
       true},
      {"-pm0-", with([](lzh_member_spec& m) { m.method = "-pm0-"; }), true},
      {"-lz4- above level 0", with([](lzh_member_spec& m) {
         // The level matters as much as the method here, as -lz4- is taken at level 0.
         m.method = "-lz4-";
         m.level = 1;
       }),
       true},
      {"attribute 0x21", with([](lzh_member_spec& m) { m.attribute = 0x21; }), true},
      {"OS-9/68k length", with([](lzh_member_spec& m) {
         m.os_id = 'K';
         m.os9_68k_length = true;
       }),
       true},
      {"no common header", with([](lzh_member_spec& m) { m.common_header = false; }), true},
      {"folder without its last separator", with([](lzh_member_spec& m) {
         // The data ends in "B", neither 0xFF nor "/", so a 0xFF is inserted and the header's size
         // grows by one.
         m.extended.push_back({0x02, "SUB"});
       }),
       true},
      {"folder with it", with([](lzh_member_spec& m) {
         // The data already ends in 0xFF, so nothing is inserted.
         m.extended.push_back({0x02, "SUB\xFF"});
       }),
       false},
      {"code page header", with([](lzh_member_spec& m) {
         // Only the type byte changes, from 0x46 to 0x3F, so the header keeps its length.
         m.extended.push_back({0x46, std::string(4, '\0')});
       }),
       true},
  };
  for (const view_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive = formats::lzh_member_bytes(c.member) + '\0';
    formats::lha_verdict v = walk(archive);
    ASSERT_TRUE(v.intact) << v.reason;
    size_t rewritten = 0;
    std::string copy = libarchive_copy(archive, v, &rewritten);
    // Each archive holds one member, so the count is 0 or 1.
    EXPECT_EQ(c.rewritten ? 1u : 0u, rewritten);
    if (!c.rewritten) {
      // With no header rewritten the copy must equal the archive byte for byte, which also shows
      // that libarchive_copy itself loses nothing.
      EXPECT_EQ(archive, copy);
    }
  }
}

// Among the cases, "../../A.EXE" stops at the start, "/ABS/A.EXE" keeps its leading "/", and
// "SUB/" has an empty last part.
TEST(LhaListing, NamesAsLhasaShowsThem) {
  struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"A.EXE", "A.EXE"},           {"./A.EXE", "A.EXE"},
      {"SUB//A.EXE", "SUB/A.EXE"},  {"SUB/./B/A.EXE", "SUB/B/A.EXE"},
      {"SUB/../A.EXE", "A.EXE"},    {"../../A.EXE", "A.EXE"},
      {"/ABS/A.EXE", "/ABS/A.EXE"}, {"SUB/", "SUB/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, lhasa_path(c.stored)) << c.stored;
}
