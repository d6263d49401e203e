// Little-endian integers as every archive format here stores them.
// Bytes is std::string or std::vector<unsigned char>.
#ifndef VORKELT_FORMATS_LITTLE_ENDIAN_H
#define VORKELT_FORMATS_LITTLE_ENDIAN_H

#include <cstddef>
#include <cstdint>

namespace formats {

inline uint16_t get_le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get_le64(const unsigned char* p) {
  return get_le32(p) | (static_cast<uint64_t>(get_le32(p + 4)) << 32);
}

// REQUIRES: at + 2 (or 4) <= bytes.size().
template <class Bytes>
uint16_t get_le16(const Bytes& bytes, size_t at) {
  return get_le16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}
template <class Bytes>
uint32_t get_le32(const Bytes& bytes, size_t at) {
  return get_le32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

// Appends the low 16 (32) bits of v.
template <class Bytes>
void put_le16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<typename Bytes::value_type>(v & 0xFF));
  out.push_back(static_cast<typename Bytes::value_type>((v >> 8) & 0xFF));
}
template <class Bytes>
void put_le32(Bytes& out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// Overwrites the bytes at [at, at + 2) (or 4) with v.
// REQUIRES: at + 2 (or 4) <= bytes.size().
template <class Bytes>
void set_le16(Bytes& bytes, size_t at, uint32_t v) {
  bytes[at] = static_cast<typename Bytes::value_type>(v & 0xFF);
  bytes[at + 1] = static_cast<typename Bytes::value_type>((v >> 8) & 0xFF);
}
template <class Bytes>
void set_le32(Bytes& bytes, size_t at, uint32_t v) {
  set_le16(bytes, at, v & 0xFFFF);
  set_le16(bytes, at + 2, v >> 16);
}

}  // namespace formats

#endif
