/*
 * Pins the edges of the upload byte rules: which bytes are escaped, where shortening cuts, and how
 * much padding is allowed.
 */
#include "formats/upload_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace formats {

TEST(UploadBytes, EverythingOutsidePrintableAsciiEscaped) {
  EXPECT_EQ("GAME.\\xEF\\xBC\\xA5", escape_upload_text("GAME.\xef\xbc\xa5"));
  // The explicit length of 7 carries the text past its NUL; tilde and space are the kept ends of
  // the printable range.
  EXPECT_EQ("a\\x00b\\x1A\\x7F~ ", escape_upload_text(std::string("a\0b\x1a\x7f~ ", 7)));
}

TEST(UploadBytes, ShortenedNamesKeepWholeEscapes) {
  EXPECT_EQ("../A\\x01.EXE", shortened_upload_text("../A\x01.EXE"));
  // Exactly at the limit nothing is cut; one more character brings the note.
  std::string exact(shortened_text_limit, 'A');
  EXPECT_EQ(exact, shortened_upload_text(exact));
  EXPECT_EQ(exact + "...(escaped, cut to 64 characters)", shortened_upload_text(exact + "B"));
  // 62 characters, then a byte whose \xNN would pass the limit.
  std::string name = std::string(62, 'C') + "\x80" + std::string(300, 'D');
  EXPECT_EQ(std::string(62, 'C') + "...(escaped, cut to 62 characters)", shortened_upload_text(name));
}

TEST(TransferPadding, ShortRunsOfPadBytesOnly) {
  // 1023 bytes is the longest run allowed; the 1024th reaches the limit.
  std::string pad(1023, '\x1a');
  EXPECT_TRUE(is_transfer_padding(reinterpret_cast<const unsigned char*>(pad.data()), pad.size()));
  pad.push_back('\x1a');
  EXPECT_FALSE(is_transfer_padding(reinterpret_cast<const unsigned char*>(pad.data()), pad.size()));
  std::string mixed("\x1a\x1a\0\0", 4);
  EXPECT_TRUE(is_transfer_padding(reinterpret_cast<const unsigned char*>(mixed.data()), mixed.size()));
  std::string data("\x1aPK", 3);
  EXPECT_FALSE(is_transfer_padding(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
  // With n at 0 the pointer is never read, so null is accepted.
  EXPECT_TRUE(is_transfer_padding(nullptr, 0));
}

}  // namespace formats
