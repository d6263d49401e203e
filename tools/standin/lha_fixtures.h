// Hostile LZH members for the LHA tests, written byte by byte beside the
// plain ones of formats_fixtures.h: names the readers may see differently,
// and entries some reader stops at.
#ifndef VORKELT_TOOLS_STANDIN_LHA_FIXTURES_H
#define VORKELT_TOOLS_STANDIN_LHA_FIXTURES_H

#include <cstdint>
#include <string>

#include "tools/standin/formats_fixtures.h"

namespace lha_fixtures {

// A level-0 or level-1 base header with a stored member's fields; for
// level 1, extended holds the extended headers (each "type, data, size of
// the next" as the chain lays them out, the first one's size given by
// first_extended) and the size field counts them.
inline std::string base_member(int level, const std::string& method, const std::string& base_name,
                               const std::string& data, const std::string& extended = std::string(),
                               uint32_t first_extended = 0) {
  std::string body = method;
  fixtures::put32(body, static_cast<uint32_t>(data.size() + extended.size()));
  fixtures::put32(body, static_cast<uint32_t>(data.size()));
  fixtures::put32(body, 0x1CC16000);  // a DOS time and date
  body += static_cast<char>(0x20);
  body += static_cast<char>(level);
  body += static_cast<char>(base_name.size());
  body += base_name;
  fixtures::put16(body, fixtures::crc(data));
  if (level == 1) {
    body += 'M';
    fixtures::put16(body, first_extended);
  }
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  std::string h;
  h += static_cast<char>(body.size());
  h += static_cast<char>(sum & 0xFF);
  return h + body + extended + data;
}

// A level-1 member whose base header says one name and whose filename
// extended header says another (readers go by the extended one).
inline std::string two_named_member(const std::string& base_name, const std::string& file_name,
                                    const std::string& data) {
  std::string ext = "\x01" + file_name;
  fixtures::put16(ext, 0);
  return base_member(1, "-lh0-", base_name, data, ext, static_cast<uint32_t>(3 + file_name.size()));
}

// The same with two filename extended headers.
inline std::string twice_named_member(const std::string& first, const std::string& second, const std::string& data) {
  std::string ext = "\x01" + first;
  fixtures::put16(ext, static_cast<uint32_t>(3 + second.size()));
  ext += "\x01" + second;
  fixtures::put16(ext, 0);
  return base_member(1, "-lh0-", "", data, ext, static_cast<uint32_t>(3 + first.size()));
}

// A level-0 directory entry: lhasa's listing, test and extraction all stop
// at it, while other readers go on to the members after it.
inline std::string level0_directory(const std::string& name) { return base_member(0, "-lhd-", name, ""); }

// A stored member under another method name (-pm0-, -lz4-).
inline std::string stored_as(const std::string& method, const std::string& name, const std::string& data) {
  return base_member(0, method, name, data);
}

}  // namespace lha_fixtures

#endif
