// Report lines: how a tool's output becomes report lines.
#include "tools/standin/report_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace standin;

// Each case passes one whole capture and compares the full list of lines, so a dropped or extra
// line fails too. In the backspace case, four backspaces take " 10%" off "Testing x 10%" before "
// 100%" is added. Blanks are cut only at a line's end: the two after "ok" stay.
TEST(OutputLines, ProgressBackspacesAndLineEnds) {
  struct line_case {
    const char* label;
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"LF lines", "one\ntwo\n", {"one", "two"}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"empty lines dropped", "\n\none\n\n", {"one"}},
      {"CR overwrites", "a.com\t- Melting\ra.com\t- Melted\n", {"a.com\t- Melted"}},
      {"backspaces erase", "Testing x 10%\b\b\b\b 100%\n", {"Testing x 100%"}},
      {"trailing blanks cut, controls escaped", "ok  \x07\x1b   \n", {"ok  \\x07\\x1B"}},
      {"bytes above ASCII escaped", "GAME.\xef\xbc\xa5XE  OK\n", {"GAME.\\xEF\\xBC\\xA5XE  OK"}},
      {"last line without end", "tail", {"tail"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, output_lines(c.in)) << c.label;
}

}  // namespace
