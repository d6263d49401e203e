/*
 * Checks the shown form of bytes at three levels: a table compares show_name, show_text and
 * shown_bytes on the same input, a loop puts all 256 byte values through shown_byte, and the last
 * test covers the 255 bound and a call whose source is its own target.
 */
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

short_string<255> text_of(const std::string& bytes) {
  // The length is passed along, so a NUL inside bytes is kept; the assign without a length would
  // stop at it.
  short_string<255> s;
  s.assign(bytes.data(), static_cast<int>(bytes.size()));
  return s;
}

std::string of(const short_string<255>& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

TEST(shown_text, names_as_the_operator_reads_them) {
  struct {
    const char* label;
    std::string bytes;
    std::string name;  // show_name
    std::string text;  // show_text
  } cases[] = {
      {"a plain name", "good.zip", "GOOD.ZIP", "good.zip"},
      {"printable punctuation kept", "A~1!#$%&.@@@", "A~1!#$%&.@@@", "A~1!#$%&.@@@"},
      {"the one-character CSI in UTF-8",
       "z\xC2\x9B"
       "9A\xC2\x9BJ.zip",
       "Z\\xC2\\x9B9A\\xC2\\x9BJ.ZIP", "z\\xC2\\x9B9A\\xC2\\x9BJ.zip"},
      {"an 8-bit CSI and escape", std::string("\x9B\x1B[2J", 5), "\\x9B\\x1B[2J", "\\x9B\\x1B[2J"},
      {"line ends, Ctrl-Z, DEL and NUL", std::string("a\rb\nc\x1A\x7F\0", 8), "A\\x0DB\\x0AC\\x1A\\x7F\\x00",
       "a\\x0Db\\x0Ac\\x1A\\x7F\\x00"},
      {"code page letters are not upper-cased", "\xE4\xFF.ZIP", "\\xE4\\xFF.ZIP", "\\xE4\\xFF.ZIP"},
      {"a backslash stays itself", "a\\b", "A\\B", "a\\b"},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    short_string<255> shown;
    show_name(text_of(c.bytes), shown);
    EXPECT_EQ(c.name, of(shown));
    // shown still holds the name here, so a show_text that failed to clear its target would fail
    // the comparison.
    show_text(text_of(c.bytes), shown);
    EXPECT_EQ(c.text, of(shown));
    // The unbounded form the archive formats and the stand-ins use.
    EXPECT_EQ(c.text, shown_bytes(c.bytes));
  }
}

TEST(shown_text, every_byte_shown_is_printable_and_reads_back) {
  for (int b = 0; b < 256; ++b) {
    char one[most_shown_byte_length];
    int n = shown_byte(static_cast<unsigned char>(b), one);
    std::string form(one, static_cast<size_t>(n));
    for (char c : form) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(std::string(1, static_cast<char>(b)), form);
    } else {
      // ASSERT ends the test here, because substr(2) on a one-character form would throw.
      ASSERT_EQ(4, n) << b;
      EXPECT_EQ("\\x", form.substr(0, 2));
      EXPECT_EQ(b, std::stoi(form.substr(2), nullptr, 16));
    }
  }
}

TEST(shown_text, the_bound_keeps_whole_escapes_and_the_name_may_be_its_own_target) {
  // 12 bytes that all need escaping: 48 shown.
  short_string<255> shown;
  show_name(text_of(std::string(12, '\x9B')), shown);
  EXPECT_EQ(48, shown.length);

  // 64 such bytes would need 256: the 63 that fit whole, nothing of the 64th.
  short_string<255> many = text_of(std::string(64, '\x9B'));
  show_text(many, shown);
  EXPECT_EQ(252, shown.length);
  // 248 is 252 - 4, so the last four characters must be one whole escape.
  EXPECT_EQ("\\x9B", of(shown).substr(248));
  // One printable byte before them: it and 63 whole escapes fill 253.
  show_text(text_of("a" + std::string(64, '\x9B')), shown);
  // 1 + 63 * 4 = 253; the two places left cannot hold another escape.
  EXPECT_EQ(253, shown.length);

  short_string<255> same = text_of("z\xC2\x9Bj.zip");
  // The target is cleared before anything is appended, so this works only because show_name copies
  // the source bytes first.
  show_name(same, same);
  EXPECT_EQ("Z\\xC2\\x9BJ.ZIP", of(same));
}

}  // namespace
