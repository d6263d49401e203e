/*
 * Computes CRC-32 through zlib and CRC-16 bit by bit, with the string forms handing over to the
 * pointer forms.
 */
#include "formats/crc.h"

#include <zlib.h>

namespace formats {

uint32_t crc32_update(uint32_t crc, const void* data, size_t n) {
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), n));
}

uint32_t crc32_of(const void* data, size_t n) { return crc32_update(0, data, n); }

uint32_t crc32_of(const std::string& data) { return crc32_of(data.data(), data.size()); }

uint16_t crc16_arc(const void* data, size_t n, uint16_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Low bit first: the polynomial is mixed in when a 1 is shifted out, so byte 0x01 from crc 0
    // gives 0xC0C1.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

uint16_t crc16_arc(const std::string& data) { return crc16_arc(data.data(), data.size()); }

}  // namespace formats
