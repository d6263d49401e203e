// The one screening sequence's rules and their order, on hand-made walks.
#include "tools/standin/upload_screening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace standin;

// A walk that passes every rule; each case below spoils it.
walked_upload clean_walk() {
  walked_upload w;
  w.declared_whole = true;
  w.members = 2;
  w.total_original = 100;
  w.archive_size = 80;
  w.names = {"A.EXE", "B.TXT"};
  return w;
}

// The spoilers take the walk by value and hand back the changed copy, so they nest freely. The
// scalar ones each set fields no other touches, so their nesting order does not matter; unnamed
// and climbing both append to names, so the inner one's name comes first in the list.
walked_upload too_many(walked_upload w) {
  // One above the max_members of 10 that the table test sets.
  w.members = 11;
  return w;
}
walked_upload damaged(walked_upload w) {
  w.walk_fault = "FOO.X is damaged: cut short";
  return w;
}
walked_upload other_content(walked_upload w) {
  w.content_fault = "FOO.X is not a zip archive";
  return w;
}
walked_upload linked(walked_upload w) {
  w.has_link = true;
  w.first_link = "LINK";
  return w;
}
walked_upload unnamed(walked_upload w) {
  // Appended last, so in unnamed(climbing(...)) the empty name follows "../EVIL.EXE" and must
  // still win: finish_screening looks through the whole list for empty names before it looks for
  // climbing ones.
  w.names.push_back("");
  return w;
}
walked_upload climbing(walked_upload w) {
  w.names.push_back("../EVIL.EXE");
  return w;
}
walked_upload encrypted(walked_upload w) {
  w.any_encrypted = true;
  return w;
}
// Switches off the link, empty name and climbing name rules together; the encryption rule stands
// outside that block and still applies.
walked_upload names_kept(walked_upload w) {
  w.names_refuse_extraction = false;
  return w;
}
// Matters only together with damaged: finish_screening judges the limits when declared_whole is
// set or walk_fault is empty, so either one is enough.
walked_upload partial(walked_upload w) {
  w.declared_whole = false;
  return w;
}

// The expected texts are compared whole, so a change of wording in finish_screening or
// check_limits must be made here too. The 10 is the limit set in the test below, and the damage
// and content texts must equal what their spoilers store.
const char too_many_reason[] = "FOO.X declares 11 members, more than VORKELT_MAX_MEMBERS=10";
const char damaged_reason[] = "FOO.X is damaged: cut short";
const char content_reason[] = "FOO.X is not a zip archive";
const char link_reason[] = "FOO.X: a member is a symbolic link: LINK";
const char unnamed_reason[] = "FOO.X holds a member without a name";
const char climbing_reason[] = "FOO.X: a member name leaves its folder: ../EVIL.EXE";
const char encrypted_reason[] = "FOO.X holds encrypted members";

// A pair holds two faults and expects the text of the earlier rule, so swapping two neighbouring
// rules in finish_screening fails the case for that pair.
TEST(UploadScreening, EachRuleAndTheOrderWhereTwoFaultsMeet) {
  struct screening_case {
    const char* what;
    walked_upload walked;
    const char* reason;  // empty: passes
  } cases[] = {
      {"clean", clean_walk(), ""},
      // Each rule alone.
      {"over a limit", too_many(clean_walk()), too_many_reason},
      {"damaged", damaged(clean_walk()), damaged_reason},
      {"another kind of content", other_content(clean_walk()), content_reason},
      {"a link", linked(clean_walk()), link_reason},
      {"an empty name", unnamed(clean_walk()), unnamed_reason},
      {"a name that climbs out", climbing(clean_walk()), climbing_reason},
      {"a name that climbs out through a drive",
       [] {
         // Has neither a separator nor "..", so the drive prefix alone has to count as leaving the
         // folder.
         walked_upload w = clean_walk();
         w.names.push_back("C:EVIL.EXE");
         return w;
       }(),
       "FOO.X: a member name leaves its folder: C:EVIL.EXE"},
      {"encrypted", encrypted(clean_walk()), encrypted_reason},
      // The order, one neighbouring pair at a time.
      {"limit before damage", damaged(too_many(clean_walk())), too_many_reason},
      {"damage before content", other_content(damaged(clean_walk())), damaged_reason},
      {"content before a link", linked(other_content(clean_walk())), content_reason},
      {"a link before an empty name", unnamed(linked(clean_walk())), link_reason},
      {"an empty name before one that climbs out", unnamed(climbing(clean_walk())), unnamed_reason},
      {"a name that climbs out before encryption", encrypted(climbing(clean_walk())), climbing_reason},
      // And across the whole sequence.
      {"limit before everything", encrypted(climbing(unnamed(linked(other_content(damaged(too_many(clean_walk()))))))),
       too_many_reason},
      {"damage before every rule on names", encrypted(climbing(linked(damaged(clean_walk())))), damaged_reason},
      // What a walk that did not complete declares is judged only when the
      // format declares it up front.
      {"partial walk: no limit judged", partial(damaged(too_many(clean_walk()))), damaged_reason},
      {"whole walk: limit judged whatever declared_whole says", partial(too_many(clean_walk())), too_many_reason},
      // A format whose extraction keeps such names in the work directory.
      {"names kept: a link passes", names_kept(linked(clean_walk())), ""},
      {"names kept: an empty name passes", names_kept(unnamed(clean_walk())), ""},
      {"names kept: a climbing name passes", names_kept(climbing(clean_walk())), ""},
      {"names kept: encryption still refuses", names_kept(encrypted(climbing(clean_walk()))), encrypted_reason},
  };
  standin_limits limits;
  // Set here so that the outcome and the number in too_many_reason do not hang on the default.
  limits.max_members = 10;
  for (const screening_case& c : cases) {
    // Fresh for each case, so a text left by an earlier refusal cannot satisfy a later one.
    std::string reason;
    bool passed = finish_screening(c.walked, limits, "FOO.X", reason);
    EXPECT_EQ(std::string(c.reason).empty(), passed) << c.what << ": " << reason;
    if (!passed) {
      EXPECT_EQ(c.reason, reason) << c.what;
    }
  }
}

TEST(UploadScreening, EveryNameAMemberCarriesIsJudged) {
  // The last name of the last member, not only the first of each.
  walked_upload w = clean_walk();
  // Two names for each of two members, with members still 2. The climbing one uses a backslash,
  // which must count as a separator as "/" does.
  w.names = {"A.EXE", "A.EXE", "B.TXT", "..\\B.TXT"};
  std::string reason;
  EXPECT_FALSE(finish_screening(w, standin_limits(), "FOO.X", reason));
  EXPECT_EQ("FOO.X: a member name leaves its folder: ..\\B.TXT", reason);
}

TEST(UploadScreening, EachFormatsWalkGivesItsFacts) {
  // The verdicts are filled by hand, so only the conversion into a walked_upload is tested, not
  // the walkers.
  formats::lha_verdict lzh;
  lzh.intact = true;
  lzh.total_original = 9;
  lzh.members.resize(2);
  lzh.members[0].name = "dir/A.EXE";
  // Differs from name, so this member gives two names; the second leaves header_name empty and
  // gives one, which makes three names for two members.
  lzh.members[0].header_name = "A.EXE";
  lzh.members[1].name = "L";
  lzh.members[1].is_link = true;
  walked_upload w = walked_lzh(lzh, 50, "FOO.LZH");
  EXPECT_EQ((std::vector<std::string>{"dir/A.EXE", "A.EXE", "L"}), w.names);
  EXPECT_TRUE(w.has_link);
  EXPECT_EQ("L", w.first_link);
  EXPECT_EQ(2u, w.members);
  EXPECT_EQ(9u, w.total_original);
  EXPECT_EQ(50u, w.archive_size);
  EXPECT_TRUE(w.walk_fault.empty());
  EXPECT_TRUE(w.names_refuse_extraction);
  lzh.intact = false;
  lzh.reason = "cut short";
  EXPECT_EQ("FOO.LZH is damaged: cut short", walked_lzh(lzh, 50, "FOO.LZH").walk_fault);

  // intact keeps its default, which has to be false for the faults expected below to appear.
  formats::arc_verdict arc;
  arc.reason = "member A uses PAK's method 10";
  arc.pak_method = true;
  arc.members.resize(1);
  arc.members[0].name = "A.EXE";
  // The same verdict gives three results: no fault when PAK methods are allowed, a plain ": " when
  // they are not, and " is damaged: " once pak_method is false, even with the permission given.
  EXPECT_TRUE(walked_arc(arc, 10, "FOO.PAK", true).walk_fault.empty());
  EXPECT_EQ("FOO.PAK: member A uses PAK's method 10", walked_arc(arc, 10, "FOO.PAK", false).walk_fault);
  arc.pak_method = false;
  EXPECT_EQ("FOO.PAK is damaged: member A uses PAK's method 10", walked_arc(arc, 10, "FOO.PAK", true).walk_fault);
  // No path record, so no path name (an empty one would read as a member
  // without a name).
  EXPECT_EQ((std::vector<std::string>{"A.EXE"}), walked_arc(arc, 10, "FOO.PAK", true).names);

  formats::arj_walk arj;
  // Deliberately not the number of names: the count is taken from the walk, not from the list.
  arj.members = 3;
  arj.any_garbled = true;
  arj.names = {"A", "B"};
  walked_upload j = walked_arj(arj, false, "FOO.ARJ is cut short", 7);
  // Passed on unchanged, since the ARJ and zip reasons already name the archive; the LHA and ARC
  // conversions put the name in front themselves.
  EXPECT_EQ("FOO.ARJ is cut short", j.walk_fault);
  EXPECT_FALSE(j.declared_whole);
  EXPECT_TRUE(j.any_encrypted);
  EXPECT_EQ(arj.names, j.names);
  EXPECT_TRUE(walked_arj(arj, true, "ignored", 7).walk_fault.empty());

  formats::zip_directory zip;
  zip.entries = 4;
  zip.file_size = 99;
  zip.first_link = "L";
  walked_upload z = walked_zip(zip, false, "FOO.ZIP is damaged", "", false);
  // Holds although whole is false, so a damaged zip still has its declared totals judged against
  // the limits first.
  EXPECT_TRUE(z.declared_whole);
  EXPECT_EQ(4u, z.members);
  // Derived from first_link not being empty; no separate flag is set above.
  EXPECT_TRUE(z.has_link);
  EXPECT_FALSE(z.names_refuse_extraction);
  EXPECT_EQ("FOO.ZIP is damaged", z.walk_fault);
}

}  // namespace
