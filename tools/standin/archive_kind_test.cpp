// The content check, on a table of heads and on real files.
#include "tools/standin/archive_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/standin/standin_test_support.h"

namespace {

using namespace standin;
using namespace test_support;

TEST(Content, SniffTable) {
  struct sniff_case {
    // Built with explicit lengths where bytes are raw, since a C string would end at the zero in
    // "\x1a\x00" and leave one byte, too few for ARC. The "-lh0-" head has exactly 7 bytes, the
    // least the LZH test accepts, and 7F in the "\x1a\x7f" row is 127, above the limit of 20.
    std::string head;
    archive_kind kind;
  } cases[] = {
      {std::string("PK\x03\x04rest", 8), kind_zip},
      {std::string("PK\x05\x06", 4), kind_zip},
      {std::string("\x60\xEA\x20\x00", 4), kind_arj},
      {std::string("\x1f\x3b-lh0-", 7), kind_lzh},
      {std::string("\x1a\x3b-lh5-", 7), kind_lzh},  // an LZH header length of 26 is no ARC mark
      {std::string("\x1f\x3b-pm2-", 7), kind_lzh},
      {std::string("\x1a\x08NAME", 6), kind_arc},
      {std::string("\x1a\x00", 2), kind_arc},
      {std::string("\x1a\x7f", 2), kind_unknown},
      {"MZ\x90", kind_unknown},
      {"", kind_unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.kind, sniff_archive_kind(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()))
        << c.head;
  std::string dir = make_scratch_dir("sniff");
  write_file(dir + "/EMPTY.ZIP", "");
  // The name says zip and the bytes say ARJ, so the same file must fail as kind_zip and pass as
  // kind_arj below.
  write_file(dir + "/ARJ.ZIP", std::string("\x60\xEA\x20\x00", 4));
  std::string reason;
  EXPECT_FALSE(check_content_kind(dir + "/EMPTY.ZIP", kind_zip, "EMPTY.ZIP", reason));
  EXPECT_EQ("EMPTY.ZIP is empty", reason);
  EXPECT_FALSE(check_content_kind(dir + "/ARJ.ZIP", kind_zip, "ARJ.ZIP", reason));
  EXPECT_EQ("ARJ.ZIP is not a zip archive (its content is an ARJ archive)", reason);
  EXPECT_TRUE(check_content_kind(dir + "/ARJ.ZIP", kind_arj, "ARJ.ZIP", reason));
  remove_tree(dir);
}

}  // namespace
