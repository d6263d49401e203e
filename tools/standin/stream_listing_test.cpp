// libarchive's stream reading in-process, against archives built byte by
// byte and against the real bsdtar reading the same bytes through a pipe,
// where it cannot seek.
#include "tools/standin/stream_listing.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/crc.h"
#include "formats/lha_headers.h"
#include "formats/lha_test_archives.h"
#include "formats/test_archives.h"
#include "testing/test_support.h"
#include "tools/standin/lha_listing.h"
#include "tools/standin/zip_stream_list.h"

using namespace test_support;
using namespace standin;

namespace {

const uint32_t stamp = 0x1CC16000;

std::string stored_entry(const std::string& name, const std::string& data) {
  return formats::zip_local_header(name, formats::crc32_of(data), static_cast<uint32_t>(data.size()), stamp) + data;
}

// A zip of stored members whose central directory leaves out the first
// `hidden` local entries; flags go into both headers of every listed one.
std::string zip_of(const std::vector<formats::archive_member>& members, size_t hidden = 0, uint16_t flags = 0) {
  std::string bytes, central;
  for (size_t i = 0; i < members.size(); ++i) {
    const formats::archive_member& m = members[i];
    const uint32_t offset = static_cast<uint32_t>(bytes.size());
    std::string local = stored_entry(m.name, m.data);
    if (i < hidden) {
      bytes += local;
      continue;
    }
    std::string entry = formats::zip_central_header(m.name, formats::crc32_of(m.data),
                                                    static_cast<uint32_t>(m.data.size()), offset, stamp);
    local[6] = static_cast<char>(flags & 0xFF);
    local[7] = static_cast<char>(flags >> 8);
    entry[8] = static_cast<char>(flags & 0xFF);
    entry[9] = static_cast<char>(flags >> 8);
    bytes += local;
    central += entry;
  }
  const uint32_t central_offset = static_cast<uint32_t>(bytes.size());
  const uint32_t listed = static_cast<uint32_t>(members.size() - hidden);
  return bytes + central + formats::zip_end_record(listed, static_cast<uint32_t>(central.size()), central_offset, "");
}

// "" for the end byte of an .lzh.
const std::string end_byte(1, '\0');

struct stream_case {
  const char* label;
  stream_format format;
  std::string archive;
  std::vector<std::string> names;  // as listed (UTF-8); none when refused
  const char* refusal;             // in why when libarchive refuses; "" when it lists
};

std::vector<stream_case> stream_cases() {
  const std::string good = zip_of({{"A.EXE", "MZ a"}, {"B.EXE", "MZ b"}});
  std::string level1_0xff = [] {
    // A 0xFF in a level-1 base header's name, which lhasa keeps.
    formats::lzh_member_spec m;
    m.level = 1;
    m.base_name = "P\xFFQ.EXE";
    m.data = "MZ p";
    return formats::lzh_member_bytes(m);
  }();
  return {
      {"two stored members", stream_zip, good, {"A.EXE", "B.EXE"}, ""},
      {"a UTF-8 name beside an ASCII one",
       stream_zip,
       zip_of({{"\xC3\x89T\xC3\x89.TXT", "summer"}, {"README.TXT", "plain"}}, 0, 0x0800),
       {"\xC3\x89T\xC3\x89.TXT", "README.TXT"},
       ""},
      {"a code page name, as stored", stream_zip, zip_of({{"CAF\x82.TXT", "cafe"}}), {"CAF\x82.TXT"}, ""},
      {"a local entry the central directory does not list",
       stream_zip,
       zip_of({{"EVIL.EXE", "X5O!"}, {"A.EXE", "MZ a"}}, 1),
       {"EVIL.EXE", "A.EXE"},
       ""},
      {"cut in a member's data", stream_zip, good.substr(0, 37), {}, "Truncated input file"},
      {"a UTF-8 flag on a name that is not UTF-8",
       stream_zip,
       zip_of({{"BAD\xFF.TXT", "x"}}, 0, 0x0800),
       {},
       "Pathname cannot be converted from UTF-8 to current locale."},
      {"an ISO-8859-1 name",
       stream_lha,
       formats::lzh_member(0, "A\\HI\xE9.EXE", "MZ hi") + formats::lzh_member(2, "B.COM", "MZ b") + end_byte,
       {"A/HI\xC3\xA9.EXE", "B.COM"},
       ""},
      {"a header libarchive cannot read",
       stream_lha,
       formats::lzh_member(0, "A.COM", "MZ a") + level1_0xff + end_byte,
       {},
       "Invalid LHa header"},
  };
}

}  // namespace

// From a file and from memory alike, libarchive lists what the local
// headers hold, names converted under C.UTF-8, or says why it cannot.
TEST(StreamListing, ListsTheLocalHeadersOrSaysWhyNot) {
  std::string dir = make_scratch_dir("stream-listing");
  const std::string path = dir + "/FOO.ARC";
  for (const stream_case& c : stream_cases()) {
    SCOPED_TRACE(c.label);
    write_file(path, c.archive);
    std::vector<std::string> from_file, from_memory;
    std::string file_why, memory_why;
    stream_outcome file_outcome = list_stream_file(c.format, path, from_file, file_why);
    stream_outcome memory_outcome = list_stream_bytes(c.format, c.archive, from_memory, memory_why);
    EXPECT_EQ(file_outcome, memory_outcome);
    EXPECT_EQ(file_why, memory_why);
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(stream_listed, file_outcome) << file_why;
      EXPECT_EQ(c.names, from_file);
      EXPECT_EQ(c.names, from_memory);
    } else {
      EXPECT_EQ(stream_refused, file_outcome);
      EXPECT_NE(std::string::npos, file_why.find(c.refusal)) << file_why;
    }
  }
  remove_tree(dir);
}

// The reading is the one bsdtar made of the same bytes on its standard
// input, a pipe it cannot seek in: the same entries and names where it
// lists them all, and a refusal where it ends with a complaint.
TEST(StreamListing, ReadsAsBsdtarReadsAPipe) {
  for (const stream_case& c : stream_cases()) {
    SCOPED_TRACE(c.label);
    child_options o;
    o.argv = {"bsdtar", "-tf", "-"};
    if (c.format == stream_lha) o.argv = {"bsdtar", "--options", "lha:hdrcharset=ISO-8859-1", "-tf", "-"};
    o.env = {"LC_ALL=C.UTF-8"};
    o.stdin_null = false;
    o.stdin_data = c.archive;
    child_result b = run_child(o);
    std::vector<std::string> names;
    std::string why;
    stream_outcome outcome = list_stream_bytes(c.format, c.archive, names, why);
    if (b.exit_code != 0) {
      EXPECT_NE(stream_listed, outcome) << b.err;
      continue;
    }
    ASSERT_EQ(stream_listed, outcome) << why;
    std::vector<std::string> lines;
    for (size_t at = 0; at < b.out.size();) {
      size_t end = std::min(b.out.find('\n', at), b.out.size());
      lines.push_back(b.out.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), names.size()) << b.out;
    // bsdtar writes a byte that is no character as an escape ("\202").
    for (size_t i = 0; i < names.size(); ++i)
      if (lines[i].find('\\') == std::string::npos) {
        EXPECT_EQ(lines[i], names[i]);
      }
  }
}

// The zip and LHA roles' own words around the reading.
TEST(StreamListing, ReasonsNameTheArchiveAndLibarchive) {
  std::string dir = make_scratch_dir("stream-reasons");
  const std::string zip_path = dir + "/FOO.ZIP";
  std::string good = zip_of({{"A.EXE", "MZ a"}, {"B.EXE", "MZ b"}});
  write_file(zip_path, good.substr(0, 37));
  std::vector<std::string> listed;
  std::vector<int64_t> positions;
  std::string reason;
  EXPECT_FALSE(list_zip_as_stream(zip_path, "FOO.ZIP", listed, positions, reason));
  EXPECT_EQ(0u, reason.find("FOO.ZIP cannot be read as a stream from its local headers (libarchive: ")) << reason;
  EXPECT_EQ(')', reason.back()) << reason;
  EXPECT_FALSE(list_zip_as_stream(dir + "/NONE.ZIP", "NONE.ZIP", listed, positions, reason));
  EXPECT_EQ("NONE.ZIP cannot be read as a stream (it cannot be opened again (No such file or directory))", reason);

  // An LHA name comes back as the bytes stored, set against the walk.
  std::string lzh = formats::lzh_member(0, "A\\HI\xE9.EXE", "MZ hi") + end_byte;
  formats::lha_verdict v = formats::walk_lha_headers(formats::bytes_of_buffer(lzh.data(), lzh.size()));
  ASSERT_TRUE(v.intact) << v.reason;
  std::string why;
  ASSERT_EQ(stream_listed, list_stream_bytes(stream_lha, lzh, listed, why)) << why;
  std::vector<std::string> names;
  ASSERT_TRUE(read_libarchive_names(listed, names, reason)) << reason;
  EXPECT_EQ((std::vector<std::string>{"A/HI\xE9.EXE"}), names);
  EXPECT_EQ("", libarchive_listing_fault(v, names));
  remove_tree(dir);
}

// Only the calling thread's locale changes, and only while a reading
// lasts, whichever way it ends.
TEST(StreamListing, TheCallersLocaleIsPutBack) {
  locale_t mine = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(static_cast<locale_t>(0), mine);
  const locale_t global = uselocale(static_cast<locale_t>(0));
  std::vector<std::string> names;
  std::string why;
  for (const stream_case& c : stream_cases()) {
    SCOPED_TRACE(c.label);
    list_stream_bytes(c.format, c.archive, names, why);
    EXPECT_EQ(global, uselocale(static_cast<locale_t>(0)));
    uselocale(mine);
    list_stream_bytes(c.format, c.archive, names, why);
    EXPECT_EQ(mine, uselocale(static_cast<locale_t>(0)));
    uselocale(global);
  }
  uselocale(mine);
  EXPECT_EQ(stream_not_read, list_stream_file(stream_zip, "/nonexistent/FOO.ZIP", names, why));
  EXPECT_EQ(mine, uselocale(static_cast<locale_t>(0)));
  uselocale(global);
  freelocale(mine);
}

namespace {

// The second reading is set against the walk by place as well as by name:
// a streaming unpacker that finds a member of the right name somewhere
// else found another member.
TEST(StreamListing, AgreesOnlyWhereEveryEntryIsFoundInItsPlace) {
  std::string bytes = zip_of({{"A.EXE", "MZ a"}, {"B.EXE", "MZ b"}});
  std::vector<unsigned char> v(bytes.begin(), bytes.end());
  formats::zip_directory dir;
  std::string reason;
  ASSERT_TRUE(formats::read_zip_directory_bytes(v, "FOO.ZIP", dir, reason)) << reason;
  std::vector<std::string> names = {"A.EXE", "B.EXE"};
  std::vector<int64_t> at = {static_cast<int64_t>(dir.members[0].local_offset),
                             static_cast<int64_t>(dir.members[1].local_offset)};
  EXPECT_TRUE(standin::stream_listing_agrees(dir, names, at, "FOO.ZIP", reason)) << reason;
  at[1] += 7;
  EXPECT_FALSE(standin::stream_listing_agrees(dir, names, at, "FOO.ZIP", reason));
  EXPECT_EQ("FOO.ZIP, read as a stream from its local headers, holds B.EXE at offset " + std::to_string(at[1]) +
                " where its central directory has B.EXE at offset " + std::to_string(dir.members[1].local_offset),
            reason);
}

}  // namespace
