// The checksums the archive formats store: CRC-32 (zip, ARJ) from zlib,
// and the CRC-16 of ARC and LHA.
#ifndef VORKELT_FORMATS_CRC_H
#define VORKELT_FORMATS_CRC_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

// CRC-32 as zip and ARJ store it (reflected 0xEDB88320, pre- and
// post-inverted): crc32_of("123456789") is 0xCBF43926.
uint32_t crc32_of(const void* data, size_t n);
uint32_t crc32_of(const std::string& data);
// The running form, for data that is never held whole: start from 0 and
// feed every piece; the result is the CRC of all of them.
uint32_t crc32_update(uint32_t crc, const void* data, size_t n);

// CRC-16 as LHA and ARC use it: reflected polynomial 0xA001, initial 0;
// crc16_arc("123456789") is 0xBB3D. crc continues an earlier run.
uint16_t crc16_arc(const void* data, size_t n, uint16_t crc = 0);
uint16_t crc16_arc(const std::string& data);

}  // namespace formats

#endif
