/*
 * Checks the tails against complete expected strings, because a lost or doubled blank changes what
 * a program is given. configure fills the global configuration, a tail_case row holds one archive
 * with its expected tails, and check_tails runs that row through the report name and the three
 * builders. The globals keep their values from one test to the next, so a test that builds tails
 * calls configure first.
 */
#include "screener/command_tails.h"

#include <string>

#include <gtest/gtest.h>

#include "screener/screener_state.h"

namespace {

// Passes the length itself rather than relying on the terminating null; the literals used here are
// short, so the cast to int loses nothing.
short_string<255> text_of(const std::string& s) {
  short_string<255> t;
  t.assign(s.c_str(), static_cast<int>(s.size()));
  return t;
}

// tail becomes target_tail and is not derived from target_dir, so the caller must pass a matching
// pair, such as C:\UPLOAD with \UPLOAD\.
void configure(const char* target_dir, const char* tail) {
  // Empties each slot first, so that no value set by an earlier test shows up in a tail.
  for (config_value& v : config.slots) v.clear();
  config.slots[slot::target_dir].assign(target_dir);
  config.slots[slot::work_dir_name].assign("WORK");
  // The leading blank is deliberate test data: it adds to the builders' own blank and explains the
  // double blanks before *.com in the expected tails.
  config.slots[slot::extract_masks].assign(" *.com *.exe *.ovr");
  config.slots[slot::arj_extract_command].assign(" e");
  config.slots[slot::pkunzip_path].assign("C:\\TOOLS\\PKUNZIP.EXE");
  config.slots[slot::pkzip_path].assign("C:\\TOOLS\\PKZIP.EXE");
  config.slots[slot::lha_path].assign("C:\\TOOLS\\LHA.EXE");
  config.slots[slot::pak_path].assign("C:\\TOOLS\\PAK.EXE");
  config.slots[slot::arj_path].assign("C:\\TOOLS\\ARJ.EXE");
  target_tail.assign(tail);
  start_dir.assign("C:\\BBS");
}

// An empty extract or test string means that the builder must leave the tail empty.
struct tail_case {
  const char* extension;
  const char* archive;
  const char* extract;
  const char* test;
  const char* recomment;  // nullptr: never re-commented
};

// One tail string serves all three builders in turn, which also proves that each clears it: for
// .lzh the re-comment step starts with the test tail still in it and must end empty.
void check_tails(const tail_case& c) {
  short_string<255> tail, report;
  make_report_name(text_of(c.archive), report);
  build_extract_tail(text_of(c.extension), text_of(c.archive), tail);
  EXPECT_EQ(c.extract, std::string(tail.c_str())) << c.extension << " extraction";
  build_test_tail(text_of(c.extension), text_of(c.archive), report, tail);
  EXPECT_EQ(c.test, std::string(tail.c_str())) << c.extension << " test";
  bool has = build_recomment_tail(text_of(c.extension), text_of(c.archive), tail);
  EXPECT_EQ(c.recomment != nullptr, has) << c.extension;
  // A null expectation stands for two demands: the builder returned false above, and the tail is
  // empty here.
  EXPECT_EQ(c.recomment ? c.recomment : "", std::string(tail.c_str())) << c.extension << " re-comment";
}

TEST(command_tails, every_type_to_the_blank) {
  configure("C:\\UPLOAD", "\\UPLOAD\\");
  const tail_case cases[] = {
      {".zip", "FOO.ZIP", " FOO.ZIP  *.com *.exe *.ovr C:\\UPLOAD\\WORK",
       "/c C:\\TOOLS\\PKUNZIP.EXE -t C:\\UPLOAD\\FOO.ZIP>C:\\UPLOAD\\FOO.@@@",
       " /c C:\\TOOLS\\PKZIP.EXE -z C:\\UPLOAD\\FOO.ZIP<C:\\BBS\\MAINCMNT.$$$"},
      {".lzh", "FOO.LZH", " e /o C:\\UPLOAD\\FOO.LZH \\UPLOAD\\WORK\\ *.*",
       "/c C:\\TOOLS\\LHA.EXE t /o /l  C:\\UPLOAD\\FOO.LZH>FOO.@@@", nullptr},
      {".arc", "FOO.ARC", " e FOO.ARC  \\UPLOAD\\WORK\\  *.com *.exe *.ovr",
       "/c C:\\TOOLS\\PAK.EXE t FOO.ARC>C:\\UPLOAD\\FOO.@@@",
       " /c C:\\TOOLS\\PAK.EXE h C:\\UPLOAD\\FOO.ARC<C:\\BBS\\PAKRSP.&&&"},
      {".pak", "FOO.PAK", " e FOO.PAK  \\UPLOAD\\WORK\\  *.com *.exe *.ovr",
       "/c C:\\TOOLS\\PAK.EXE t FOO.PAK>C:\\UPLOAD\\FOO.@@@",
       " /c C:\\TOOLS\\PAK.EXE h C:\\UPLOAD\\FOO.PAK<C:\\BBS\\PAKRSP.&&&"},
      {".sdn", "FOO.SDN", " e FOO.SDN  \\UPLOAD\\WORK\\  *.com *.exe *.ovr",
       "/c C:\\TOOLS\\PAK.EXE t FOO.SDN>C:\\UPLOAD\\FOO.@@@", nullptr},
      {".arj", "FOO.ARJ", " e C:\\UPLOAD\\FOO.ARJ \\UPLOAD\\WORK\\  *.com *.exe *.ovr",
       "/c C:\\TOOLS\\ARJ.EXE t  C:\\UPLOAD\\FOO.ARJ>C:\\UPLOAD\\FOO.@@@",
       " /c C:\\TOOLS\\ARJ.EXE c C:\\UPLOAD\\FOO.ARJ<C:\\BBS\\ARJRSP.&&&"},
      // Only the six lower-case literals choose a type.
      {".ZIP", "FOO.ZIP", "", "", nullptr},
  };
  for (const tail_case& c : cases) check_tails(c);
}

TEST(command_tails, root_target_dir_doubles_the_backslash) {
  configure("C:\\", "\\\\");
  const tail_case cases[] = {
      {".zip", "A.ZIP", " A.ZIP  *.com *.exe *.ovr C:\\\\WORK", "/c C:\\TOOLS\\PKUNZIP.EXE -t C:\\\\A.ZIP>C:\\\\A.@@@",
       " /c C:\\TOOLS\\PKZIP.EXE -z C:\\\\A.ZIP<C:\\BBS\\MAINCMNT.$$$"},
      {".lzh", "A.LZH", " e /o C:\\\\A.LZH \\\\WORK\\ *.*", "/c C:\\TOOLS\\LHA.EXE t /o /l  C:\\\\A.LZH>A.@@@",
       nullptr},
      {".arj", "A.ARJ", " e C:\\\\A.ARJ \\\\WORK\\  *.com *.exe *.ovr",
       "/c C:\\TOOLS\\ARJ.EXE t  C:\\\\A.ARJ>C:\\\\A.@@@", " /c C:\\TOOLS\\ARJ.EXE c C:\\\\A.ARJ<C:\\BBS\\ARJRSP.&&&"},
  };
  for (const tail_case& c : cases) check_tails(c);
}

// With no leading blank in the masks, only the builder's single blank remains before *.exe, while
// both blanks of "  x" survive at the start of the ARJ tail.
TEST(command_tails, configured_fragments_go_in_as_they_stand) {
  configure("C:\\UPLOAD", "\\UPLOAD\\");
  // Must come after configure, which would otherwise clear these values and set its own.
  config.slots[slot::extract_masks].assign("*.exe");
  config.slots[slot::arj_extract_command].assign("  x");
  short_string<255> tail;
  build_extract_tail(text_of(".zip"), text_of("FOO.ZIP"), tail);
  EXPECT_EQ(" FOO.ZIP *.exe C:\\UPLOAD\\WORK", std::string(tail.c_str()));
  build_extract_tail(text_of(".arj"), text_of("FOO.ARJ"), tail);
  EXPECT_EQ("  x C:\\UPLOAD\\FOO.ARJ \\UPLOAD\\WORK\\ *.exe", std::string(tail.c_str()));
  build_extract_tail(text_of(".pak"), text_of("FOO.PAK"), tail);
  EXPECT_EQ(" e FOO.PAK  \\UPLOAD\\WORK\\ *.exe", std::string(tail.c_str()));
}

// Needs no configuration, as the report name depends on the archive name alone. A.B covers an
// extension shorter than three characters, and NOEXT a name without a dot, which only gains the
// new extension.
TEST(make_report_name, drops_the_first_dot_and_three_characters) {
  struct {
    const char* archive;
    const char* report;
  } cases[] = {
      {"FOO.ZIP", "FOO.@@@"},
      {"A.B", "A.@@@"},
      {"NOEXT", "NOEXT.@@@"},
      {"12345678.LZH", "12345678.@@@"},
  };
  for (const auto& c : cases) {
    short_string<255> report;
    make_report_name(text_of(c.archive), report);
    EXPECT_EQ(c.report, std::string(report.c_str())) << c.archive;
  }
}

}  // namespace
