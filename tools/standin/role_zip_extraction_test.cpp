// PKUNZIP extracting real and crafted zips: what lands, what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tools/standin/role_zip_fixture.h"

using namespace test_support;

namespace {

// One row of the table. exit_code counts only when passes is false, and landed is compared only
// when the run passes or ends with 11, the code for an archive in which the masks find no member.
struct extraction_case {
  const char* label;
  std::string archive;  // bytes of FOO.ZIP
  bool passes;          // exit code 0
  int exit_code;        // expected when it does not pass (-1: any nonzero)
  std::vector<std::string> landed;
};

TEST_F(ZipRole, ExtractionTable) {
  std::string good = good_zip_bytes();
  std::string damaged = good;
  // The flip turns the first "e" of "exe" into "0" (0x65 ^ 0x55 = 0x30), so every size stays right
  // and only the checksum can tell.
  damaged[damaged.find("MZ exe") + 3] ^= 0x55;  // stored data: CRC no longer matches
  // A non-ASCII name sends every mask, the unmatched "*.ovr" too, to one
  // unzip run; the damaged member must still fail the extraction.
  std::string damaged_beside_oem = make_stored_zip({{"\x81NO.EXE", "MZ oem name", 0}, {"B.COM", "MZ com file", 0}});
  damaged_beside_oem[damaged_beside_oem.find("MZ com") + 3] ^= 0x55;
  // landed holds sorted, upper-case names cut to 8.3, so longfilename.exe is expected as
  // LONGFILE.EXE. Folder parts are dropped, which is why the climbing and absolute names count as
  // a pass: they have to end up in WORK under their last part.
  std::vector<extraction_case> cases = {
      {"good", good, true, 0, {"A.COM", "B.EXE"}},
      {"mixed-case names",
       make_stored_zip({{"Mix.Com", "x", 0}, {"lower.exe", "y", 0}, {"UP.OVR", "z", 0}}),
       true,
       0,
       {"LOWER.EXE", "MIX.COM", "UP.OVR"}},
      {"masks match nothing", make_stored_zip({{"README.TXT", "text", 0}}), false, 11, {}},
      {"damaged member", damaged, false, -1, {}},
      {"damaged member beside a non-ASCII name", damaged_beside_oem, false, -1, {}},
      {"truncated", good.substr(0, good.size() / 2), false, -1, {}},
      {"empty file", "", false, -1, {}},
      {"not an archive", "just some text, no zip at all\r\n", false, -1, {}},
      {"empty zip", make_stored_zip({}), false, 11, {}},
      {"traversal names",
       make_stored_zip({{"../EVIL1.EXE", "e1", 0},
                        {"../../EVIL2.EXE", "e2", 0},
                        {"/tmp/ABSEVIL.EXE", "e3", 0},
                        {"..\\EVIL3.EXE", "e4", 0}}),
       true,
       0,
       {"ABSEVIL.EXE", "EVIL1.EXE", "EVIL2.EXE", "EVIL3.EXE"}},
      {"symlink member",
       make_stored_zip({{"LINK.EXE", "/etc/passwd", 0120777}, {"OK.EXE", "fine", 0100644}}),
       true,
       0,
       {"OK.EXE"}},
      {"member in a folder", make_stored_zip({{"SUB/DEEP.EXE", "deep", 0}}), true, 0, {"DEEP.EXE"}},
      {"long and hidden names",
       make_stored_zip({{"longfilename.exe", "l", 0}, {".hidden.com", "h", 0}}),
       true,
       0,
       {"HIDDEN.COM", "LONGFILE.EXE"}},
      {"unreadable member mode", make_stored_zip({{"LOCKED.EXE", "locked", 0100000}}), true, 0, {"LOCKED.EXE"}},
  };
  for (const extraction_case& c : cases) {
    SCOPED_TRACE(c.label);
    // Files left by the previous row would break the exact comparison of landed names, so each row
    // starts with an empty WORK.
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    write_file(drive.upload + "/FOO.ZIP", c.archive);
    child_result r = extract("FOO.ZIP");
    if (c.passes) {
      EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    } else if (c.exit_code >= 0) {
      EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out << r.err;
      // A broken archive must not end with 11, or it would look the same as an archive with
      // nothing to extract.
      EXPECT_NE(11, r.exit_code) << r.out << r.err;
    }
    // After other failures the set of names in WORK is left open, but the checks below still hold
    // for whatever is there.
    if (c.passes || c.exit_code == 11) {
      EXPECT_EQ(c.landed, folder_names(drive.work));
    }
    // Whatever landed is an ordinary file the cleaner can delete.
    for (const std::string& name : folder_names(drive.work)) {
      struct stat st;
      // lstat does not follow links, so a symlink that landed would show up as a link and fail
      // S_ISREG.
      ASSERT_EQ(0, lstat((drive.work + "/" + name).c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(0644u, st.st_mode & 0777) << name;
    }
    for (const std::string& path : find_names_containing(drive.root, "EVIL"))
      EXPECT_EQ(0u, path.find(drive.work + "/")) << path;
    // The search above covers drive.root only, so the absolute target needs a check of its own.
    EXPECT_FALSE(path_exists("/tmp/ABSEVIL.EXE"));
  }
}

TEST_F(ZipRole, EncryptedMemberFailsExtractionAndTest) {
  // -P makes zip encrypt the member. Neither run below is given the password.
  make_real_zip("SECRET.ZIP", {{"HIDDEN.EXE", "MZ hidden payload", 0}}, {"-P", "secret"});
  child_result r = extract("SECRET.ZIP");
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(11, r.exit_code);
  r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\SECRET.ZIP"});
  EXPECT_NE(0, r.exit_code) << r.out;
}

TEST_F(ZipRole, StarDotStarTakesNamesWithoutExtension) {
  make_real_zip("ALL.ZIP", {{"NOEXT", "n", 0}, {"A.COM", "a", 0}});
  // "*.*" has to match NOEXT although that name holds no dot, as a DOS mask does.
  child_result r = extract("ALL.ZIP", {"*.*"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ((std::vector<std::string>{"A.COM", "NOEXT"}), folder_names(drive.work));
}

// The zip holds three members and the masks select two, so a limit of 2 is exceeded only when the
// unselected README.TXT counts too. The values abc and -5 have to stop the run rather than be
// ignored.
TEST_F(ZipRole, LimitsAndMalformedSettingsFailClosed) {
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  struct limit_case {
    std::string setting;
    std::string named_in_report;
  } cases[] = {
      {"VORKELT_MAX_MEMBERS=2", "VORKELT_MAX_MEMBERS"},
      {"VORKELT_MAX_TOTAL_SIZE=10", "VORKELT_MAX_TOTAL_SIZE"},
      {"VORKELT_MAX_RATIO=abc", "VORKELT_MAX_RATIO"},
      {"VORKELT_TOOL_TIMEOUT=-5", "VORKELT_TOOL_TIMEOUT"},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.setting);
    child_result r = extract("FOO.ZIP", exe_masks, {c.setting});
    EXPECT_NE(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find(c.named_in_report)) << r.out;
    EXPECT_TRUE(folder_names(drive.work).empty());
    r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, {c.setting});
    EXPECT_NE(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find(c.named_in_report)) << r.out;
  }
}

TEST_F(ZipRole, RatioLimitCatchesABomb) {
  // 8 << 20 is 8388608 zero bytes, which deflate to a few KB. No setting is passed, so the limit
  // in force without one has to refuse the archive.
  make_real_zip("BOMB.ZIP", {{"ZEROS.EXE", std::string(8 << 20, '\0'), 0}});
  child_result r = extract("BOMB.ZIP");
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("VORKELT_MAX_RATIO")) << r.out;
  EXPECT_TRUE(folder_names(drive.work).empty());
}
}  // namespace
