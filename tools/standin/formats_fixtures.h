// Hand-built LZH and ARC archives for the format and role tests. lhasa can
// not create archives, so the tests write stored (-lh0-, method 2) members
// byte by byte; arc itself makes the compressed ARC fixtures.
#ifndef VORKELT_TOOLS_STANDIN_FORMATS_FIXTURES_H
#define VORKELT_TOOLS_STANDIN_FORMATS_FIXTURES_H

#include <cstdint>
#include <string>

#include "tools/standin/lha_headers.h"

namespace fixtures {

inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
inline uint16_t crc(const std::string& data) { return crc16_arc(data.data(), data.size()); }

// A stored LZH member at header level 0, 1 or 2. Level 0 keeps the name
// (which may hold "\\") in the base header; level 1 puts it in a filename
// extended header; level 2 splits "dir/name" into directory and filename
// extended headers and carries a header CRC.
inline std::string lzh_member(int level, const std::string& name, const std::string& data) {
  std::string h;
  if (level == 0 || level == 1) {
    std::string base_name = level == 0 ? name : std::string();
    uint32_t ext_size = level == 1 ? static_cast<uint32_t>(3 + name.size()) : 0;
    std::string body = "-lh0-";
    put32(body, static_cast<uint32_t>(data.size()) + ext_size);  // level 1 counts its extended headers
    put32(body, static_cast<uint32_t>(data.size()));
    put32(body, 0x1CC16000);  // a DOS time and date
    body += static_cast<char>(0x20);
    body += static_cast<char>(level);
    body += static_cast<char>(base_name.size());
    body += base_name;
    put16(body, crc(data));
    if (level == 1) {
      body += 'M';  // OS id: MS-DOS
      put16(body, ext_size);
    }
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    h += static_cast<char>(body.size());
    h += static_cast<char>(sum & 0xFF);
    h += body;
    if (level == 1) {
      h += static_cast<char>(0x01);
      h += name;
      put16(h, 0);
    }
    return h + data;
  }
  std::string dir, file = name;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    dir = name.substr(0, slash + 1);
    for (char& c : dir)
      if (c == '/') c = static_cast<char>(0xFF);
    file = name.substr(slash + 1);
  }
  std::string types = std::string(1, '\0') + '\x01';
  std::string payloads[3] = {std::string(2, '\0'), file, dir};
  if (!dir.empty()) types += '\x02';
  h = std::string(2, '\0') + "-lh0-";  // the size is filled in below
  put32(h, static_cast<uint32_t>(data.size()));
  put32(h, static_cast<uint32_t>(data.size()));
  put32(h, 0x5F000000);  // a Unix time
  h += static_cast<char>(0x20);
  h += static_cast<char>(2);
  put16(h, crc(data));
  h += 'M';
  // Each extended header's size stands in front of it; a zero size ends them.
  put16(h, static_cast<uint32_t>(3 + payloads[0].size()));
  for (size_t i = 0; i < types.size(); ++i) {
    h += types[i];
    h += payloads[i];
    put16(h, i + 1 < types.size() ? static_cast<uint32_t>(3 + payloads[i + 1].size()) : 0);
  }
  if ((h.size() & 0xFF) == 0) h += '\0';
  h[0] = static_cast<char>(h.size() & 0xFF);
  h[1] = static_cast<char>((h.size() >> 8) & 0xFF);
  uint16_t c = crc(h);  // over the whole header, its own field still zero
  h[27] = static_cast<char>(c & 0xFF);
  h[28] = static_cast<char>(c >> 8);
  return h + data;
}

// A stored ARC member (method 2, or the given method with data as is).
inline std::string arc_member(const std::string& name, const std::string& data, int method = 2,
                              uint32_t original_size = UINT32_MAX) {
  std::string h;
  h += static_cast<char>(0x1A);
  h += static_cast<char>(method);
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  h += field;
  put32(h, static_cast<uint32_t>(data.size()));
  put16(h, 0x1CC1);
  put16(h, 0x6000);
  put16(h, crc(data));
  put32(h, original_size == UINT32_MAX ? static_cast<uint32_t>(data.size()) : original_size);
  return h + data;
}

inline std::string arc_end() { return std::string("\x1A\x00", 2); }

}  // namespace fixtures

#endif
