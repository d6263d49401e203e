// Each member's data consumed exactly, on zips built here byte by byte:
// the shapes that hide bytes from every unpacker but their finder.
#include "formats/zip_member_data.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "formats/zip_directory.h"

namespace {

using formats::put_le16;
using formats::put_le32;

// One member as zip_of will write it. The declared values are kept apart from the data so that a
// test can make the headers lie about an otherwise well-formed member.
struct raw_member {
  std::string name;
  uint16_t method = 0;
  uint16_t flags = 0;
  std::string data;       // as stored
  uint32_t original = 0;  // declared
  uint32_t crc = 0;       // declared
  std::string trailing;   // bytes inside the declared span after data
};

std::string deflated(const std::string& plain) { return formats::raw_deflate(plain); }

// Starts from 0, zlib's initial CRC value.
uint32_t crc_of(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The 26 bytes that local and central headers share, from the version needed to the extra field
// length. With its signature a local header reaches 30 bytes; the name follows separately.
std::string header_fields(const raw_member& m, uint32_t compressed) {
  std::string h;
  put_le16(h, 20);
  put_le16(h, m.flags);
  put_le16(h, m.method);
  put_le32(h, 0x5A210000u);
  put_le32(h, m.crc);
  put_le32(h, compressed);
  put_le32(h, m.original);
  put_le16(h, static_cast<uint32_t>(m.name.size()));
  put_le16(h, 0);
  return h;
}

// Writes the members without gaps and gives both headers and any descriptor the same values, so
// the directory walk has nothing to refuse in the layout and the data check gets its turn.
std::string zip_of(const std::vector<raw_member>& members) {
  std::string bytes, central;
  for (const raw_member& m : members) {
    // trailing is counted as compressed data, which is how hidden bytes end up inside the declared
    // span.
    uint32_t compressed = static_cast<uint32_t>(m.data.size() + m.trailing.size());
    uint32_t offset = static_cast<uint32_t>(bytes.size());
    bytes += "PK\x03\x04" + header_fields(m, compressed) + m.name + m.data + m.trailing;
    if (m.flags & 8) {
      bytes += "PK\x07\x08";
      put_le32(bytes, m.crc);
      put_le32(bytes, compressed);
      put_le32(bytes, m.original);
    }
    std::string c = "PK\x01\x02";
    // A central header has a version field of its own before the shared part. 4 + 2 + 26 bytes,
    // then 14 for comment length, disk, attributes and offset, make up its 46.
    put_le16(c, 20);
    c += header_fields(m, compressed);
    put_le16(c, 0);  // comment
    put_le16(c, 0);  // disk
    put_le16(c, 0);  // internal
    put_le32(c, 0x20);
    put_le32(c, offset);
    central += c + m.name;
  }
  // Taken before the directory is appended, so that offset plus size lands exactly on the end
  // record, as the reader demands.
  uint32_t central_offset = static_cast<uint32_t>(bytes.size());
  bytes += central + "PK\x05\x06";
  put_le16(bytes, 0);
  put_le16(bytes, 0);
  put_le16(bytes, static_cast<uint32_t>(members.size()));
  put_le16(bytes, static_cast<uint32_t>(members.size()));
  put_le32(bytes, static_cast<uint32_t>(central.size()));
  put_le32(bytes, central_offset);
  put_le16(bytes, 0);
  return bytes;
}

// Gives a member whose declarations are all true; the test then changes single fields to build its
// broken cases.
raw_member deflate_member(const std::string& name, const std::string& plain) {
  raw_member m;
  m.name = name;
  m.method = 8;
  m.data = deflated(plain);
  m.original = static_cast<uint32_t>(plain.size());
  m.crc = crc_of(plain);
  return m;
}

// The method stays 0, stored. Flags of 8 make zip_of append a descriptor.
raw_member stored_member(const std::string& name, const std::string& plain, uint16_t flags) {
  raw_member m;
  m.name = name;
  m.flags = flags;
  m.data = plain;
  m.original = static_cast<uint32_t>(plain.size());
  m.crc = crc_of(plain);
  return m;
}

TEST(zip_member_data, every_byte_of_a_member_is_read_by_its_unpacker) {
  const std::string text(139, 'a');
  // A second member's local header inside the first's unread span, as a
  // streaming unpacker would find it.
  std::string hidden = "PK\x07\x08" + std::string(12, '\0') + "PK\x03\x04" + std::string(26, '\0') + "B.EXE";
  raw_member slack = deflate_member("A.TXT", text);
  slack.flags = 8;
  slack.trailing = hidden;
  raw_member bomb = deflate_member("Z.EXE", std::string(100000, '\0'));
  // The first full output buffer already exceeds 100, so decoding stops there and not after 100000
  // bytes.
  bomb.original = 100;
  raw_member short_of = deflate_member("S.EXE", std::string(500, 'x'));
  // The stream itself is intact and fills its span, so only the count of output bytes, 500 against
  // 600, gives it away.
  short_of.original = 600;
  raw_member not_deflate = deflate_member("N.EXE", "x");
  // The low three bits of 0xff mark a last block of type 3, which deflate reserves, so zlib
  // refuses the stream at once.
  not_deflate.data = std::string("\xff\xff\xff\xff", 4);
  raw_member stored_size = stored_member("T.TXT", "text", 0);
  // Contradicts the 4 bytes of data. The directory walk accepts this, as both headers carry the
  // same pair of sizes.
  stored_size.original = 5;
  raw_member bzip2 = stored_member("C.TXT", "BZh9", 8);
  // Only the method number matters here: the data is never decoded, and the descriptor flag alone
  // separates this refused member from the accepted one below.
  bzip2.method = 12;
  raw_member bzip2_plain = stored_member("C.TXT", "BZh9", 0);
  bzip2_plain.method = 12;
  raw_member java_folder = deflate_member("META-INF/", "");
  // 2 bytes of compressed data with a declared size of 0, within the allowance the directory walk
  // makes for folders.
  java_folder.data = std::string("\x03\x00", 2);
  raw_member full_folder = deflate_member("DIR/", "data");
  // Declaring 0 gets the folder past the directory walk, since its stream is no longer than 16
  // bytes. Decoding then yields 4 bytes, more than declared.
  full_folder.original = 0;
  struct row {
    const char* label;
    std::vector<raw_member> members;
    // Matched as a prefix, so a row can stop before numbers that depend on the compressor, such as
    // where a stream ends.
    const char* reason;  // empty: accepted
  } rows[] = {
      {"deflated, exactly", {deflate_member("A.TXT", text), deflate_member("B.EXE", "MZ")}, ""},
      {"an empty deflated member", {deflate_member("E.TXT", "")}, ""},
      {"a deflate stream that ends early, a header in its slack",
       {slack},
       "SLACK.ZIP: member A.TXT: its deflate stream ends "},
      {"a bomb", {bomb}, "SLACK.ZIP: member Z.EXE decodes to more than the 100 bytes its headers declare"},
      {"less than declared", {short_of}, "SLACK.ZIP: member S.EXE decodes to 500 bytes where its headers declare 600"},
      {"no deflate stream at all", {not_deflate}, "SLACK.ZIP: member N.EXE is not a sound deflate stream"},
      {"stored with a descriptor", {stored_member("D.TXT", "plain text, no signature", 8)}, ""},
      {"stored with a descriptor signature in its data",
       {stored_member("D.TXT", "before PK\x07\x08 after", 8)},
       "SLACK.ZIP: member D.TXT is stored with a data descriptor and holds a zip signature 7 bytes into its data"},
      {"stored with a local header in its data",
       {stored_member("D.TXT", std::string(70000, 'x') + "PK\x03\x04", 8)},
       "SLACK.ZIP: member D.TXT is stored with a data descriptor and holds a zip signature 70000 bytes"},
      {"stored without a descriptor, a signature is only data", {stored_member("D.TXT", "PK\x03\x04", 0)}, ""},
      {"stored, sizes that disagree",
       {stored_size},
       "SLACK.ZIP: member T.TXT is stored, but declares 4 bytes of data for 5"},
      {"another method with a descriptor", {bzip2}, "SLACK.ZIP: member C.TXT (method 12) has a data descriptor"},
      {"another method without one", {bzip2_plain}, ""},
      // Java writes every folder entry so: an empty deflate stream.
      {"a folder as an empty deflate stream",
       {java_folder, deflate_member("META-INF/MANIFEST.MF", "Manifest\r\n")},
       ""},
      {"a folder whose deflate stream holds data", {full_folder}, "SLACK.ZIP: member DIR/ decodes to more than"},
  };
  for (const row& r : rows) {
    std::string bytes = zip_of(r.members);
    std::vector<unsigned char> v(bytes.begin(), bytes.end());
    formats::zip_directory dir;
    std::string reason;
    // The walk must accept each archive first, since check_zip_member_data requires a complete
    // one; a failure here ends the whole test, while the EXPECT lines let later rows run.
    ASSERT_TRUE(formats::read_zip_directory_bytes(v, "SLACK.ZIP", dir, reason)) << r.label << ": " << reason;
    bool accepted =
        formats::check_zip_member_data(formats::bytes_of_buffer(v.data(), v.size()), "SLACK.ZIP", dir, reason);
    if (*r.reason == '\0') {
      EXPECT_TRUE(accepted) << r.label << ": " << reason;
    } else {
      EXPECT_FALSE(accepted) << r.label;
      // Position 0 means the reason begins with the expected text; finding it further in would not
      // count.
      EXPECT_EQ(0u, reason.find(r.reason)) << r.label << ": " << reason;
    }
  }
}

}  // namespace
