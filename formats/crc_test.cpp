/*
 * Pins both checksums to known values and the running CRC-32 to the one-shot result.
 */
#include "formats/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace formats {

TEST(Crc, CheckValuesOfBothCrcs) {
  EXPECT_EQ(0xcbf43926u, crc32_of("123456789"));
  EXPECT_EQ(0xbb3d, crc16_arc("123456789"));
  EXPECT_EQ(0u, crc32_of(""));
}

TEST(Crc, RunningCrc32EqualsTheWhole) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  uint32_t crc = 0;
  // The 43 characters make six pieces of 7 and a last one of 1.
  for (size_t at = 0; at < text.size(); at += 7)
    crc = crc32_update(crc, text.data() + at, std::min<size_t>(7, text.size() - at));
  EXPECT_EQ(crc32_of(text), crc);
  EXPECT_EQ(0x414fa339u, crc);
}

}  // namespace formats
