// Member selection and the quoting of uploader text: pure rules,
// table-tested.
#include "tools/standin/upload_text.h"

#include <gtest/gtest.h>

namespace {

using namespace standin;

// The masks are lower case while most names in the table are upper case, so a match also shows
// that case is ignored.
const std::vector<std::string> executable_masks = {"*.com", "*.exe", "*.ovr"};

// The names in a row all belong to one member, and one bad name is enough: GAME.TXT alone would be
// skipped, but GAME.EXE beside it forces the scan. Odd spellings such as "GAME.EXE;1" are scanned
// because they are not plain 8.3 names, whether or not a mask matches. "GAMEFILES.TXT" fails for
// its nine-letter base.
TEST(MemberSelection, SkipsOnlyPlainNamesNoMaskMatches) {
  struct selection_case {
    const char* label;
    std::vector<std::string> names;
    bool scanned;
  };
  const selection_case cases[] = {
      {"plain text file", {"README.TXT"}, false},
      {"plain name in a folder", {"DOCS/README.TXT"}, false},
      {"mask match", {"GAME.EXE"}, true},
      {"mask match in lower case", {"game.exe"}, true},
      {"mask match in a folder", {"A\\B/EVIL.EXE"}, true},
      {"trailing dot", {"GAME.EXE."}, true},
      {"trailing blank", {"GAME.EXE "}, true},
      {"version suffix", {"GAME.EXE;1"}, true},
      {"stream suffix", {"GAME.EXE:ads"}, true},
      {"long extension cut by DOS", {"GAME.EXEQ"}, true},
      {"long base", {"GAMEFILES.TXT"}, true},
      {"fullwidth letters", {"GAME.\xef\xbc\xa5\xef\xbc\xb8\xef\xbc\xa5"}, true},
      {"control byte in a folder", {"A\x01/README.TXT"}, true},
      {"Unicode path says EXE", {"GAME.TXT", "GAME.EXE"}, true},
      {"tool writes another name", {"GAME.TXT", "", "game.com"}, true},
      {"every name plain", {"GAME.TXT", "game.txt"}, false},
      {"no name at all", {}, true},
      {"only empty names", {"", ""}, true},
      {"leading dot", {".EXE"}, true},
  };
  for (const selection_case& c : cases)
    EXPECT_EQ(c.scanned, member_must_be_scanned(c.names, executable_masks)) << c.label;
}

TEST(MemberSelection, MasksMatchFieldByField) {
  EXPECT_TRUE(member_must_be_scanned({"NOEXT"}, {"*.*"}));
  EXPECT_TRUE(member_must_be_scanned({"README.TXT"}, {"*"}));
  // "READ*" takes README and "T?T" takes TXT; both fields have to match.
  EXPECT_TRUE(member_must_be_scanned({"README.TXT"}, {"READ*.T?T"}));
  EXPECT_FALSE(member_must_be_scanned({"README.DOC"}, {"*.TXT", "*.EXE"}));
  // With no masks a plain name is skipped; an odd one would still be scanned.
  EXPECT_FALSE(member_must_be_scanned({"README.DOC"}, {}));
}

TEST(UploadText, EscapedAndPrefixedLineByLine) {
  struct text_case {
    const char* label;
    std::string text;
    std::vector<std::string> lines;
  };
  // Two texts are built with an explicit length. The one with the NUL needs it, as a string made
  // from the bare literal would end after "a".
  const text_case cases[] = {
      {"a fake log entry stays quoted",
       "Nice files\r\nFile CMT.ZIP moved to DIR C:\\FILES\r\n",
       {"  > Nice files", "  > File CMT.ZIP moved to DIR C:\\FILES"}},
      {"bare LF and lone CR split", "one\ntwo\rthree", {"  > one", "  > two", "  > three"}},
      {"empty inner line kept, trailing dropped", "a\r\n\r\nb\r\n\r\n\r\n", {"  > a", "  >", "  > b"}},
      {"Ctrl-Z and escapes", std::string("x\x1a\x1b[2Jy\xff", 8), {"  > x\\x1A\\x1B[2Jy\\xFF"}},
      {"NUL byte", std::string("a\0b", 3), {"  > a\\x00b"}},
      {"nothing", "", {}},
  };
  for (const text_case& c : cases) EXPECT_EQ(c.lines, upload_text_lines(c.text)) << c.label;
  // Escaping works byte by byte: the one fullwidth letter is three bytes in UTF-8 and gives three
  // escapes.
  EXPECT_EQ("GAME.\\xEF\\xBC\\xA5", escape_upload_text("GAME.\xef\xbc\xa5"));
}

}  // namespace
