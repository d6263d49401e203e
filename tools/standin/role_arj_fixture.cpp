/*
 * Helpers for the ARJ role tests that turn strings into the bytes the header walk takes, search a
 * report for a line, and alter one header byte under a matching CRC.
 */
#include "tools/standin/role_arj_fixture.h"

#include "formats/arj_headers.h"
#include "formats/little_endian.h"

std::vector<unsigned char> bytes_of(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

bool has_line(const std::string& report, const std::string& line) {
  return report.find(line + "\n") != std::string::npos;
}

std::string with_header_byte(const std::string& archive, size_t entry, size_t at, unsigned char value) {
  formats::arj_walk walk;
  std::string reason;
  EXPECT_TRUE(formats::walk_arj_headers(bytes_of(archive), "X.ARJ", walk, reason)) << reason;
  std::string out = archive;
  // Two id bytes and two size bytes stand ahead of the basic header; its CRC follows it.
  size_t basic = walk.entries.at(entry).header_offset + 4;
  size_t size = formats::get_le16(out, basic - 2);
  out[basic + at] = static_cast<char>(value);
  uint32_t crc = crc32_of(out.substr(basic, size));
  formats::set_le32(out, basic + size, crc);
  return out;
}
