// PKUNZIP and PKZIP run as the built stand-in against real zip archives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tools/standin/standin_test_support.h"
#include "tools/standin/zip_directory.h"

namespace {

const std::vector<std::string> exe_masks = {"*.com", "*.exe", "*.ovr"};

std::vector<unsigned char> bytes_of(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

struct ZipRole : ::testing::Test {
  standin_drive drive = make_standin_drive("zip");
  void TearDown() override { remove_tree(drive.root); }

  // A zip made by Info-ZIP from the given files, written into UPLOAD.
  void make_real_zip(const std::string& archive, const std::vector<member>& files,
                     const std::vector<std::string>& options = {}) {
    std::string src = drive.root + "/src";
    std::vector<std::string> argv = {"zip", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(drive.upload + "/" + archive);
    for (const member& f : files) {
      write_file(src + "/" + f.name, f.data);
      argv.push_back(f.name);
    }
    ASSERT_EQ(0, run_tool(src, argv).exit_code);
    remove_tree(src);
  }
  child_result extract(const std::string& archive, const std::vector<std::string>& masks = exe_masks,
                       const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {archive};
    args.insert(args.end(), masks.begin(), masks.end());
    args.push_back("C:\\UPLOAD\\WORK");
    return run_standin(drive, "pkunzip.exe", args, env);
  }
};

std::string good_zip_bytes() {
  return make_stored_zip({{"A.COM", "MZ com file", 0}, {"B.EXE", "MZ exe file", 0}, {"README.TXT", "read me", 0}});
}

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
  damaged[damaged.find("MZ exe") + 3] ^= 0x55;  // stored data: CRC no longer matches
  // A non-ASCII name sends every mask, the unmatched "*.ovr" too, to one
  // unzip run; the damaged member must still fail the extraction.
  std::string damaged_beside_oem = make_stored_zip({{"\x81NO.EXE", "MZ oem name", 0}, {"B.COM", "MZ com file", 0}});
  damaged_beside_oem[damaged_beside_oem.find("MZ com") + 3] ^= 0x55;
  std::vector<extraction_case> cases = {
      {"good", good, true, 0, {"A.COM", "B.EXE"}},
      {"mixed-case names", make_stored_zip({{"Mix.Com", "x", 0}, {"lower.exe", "y", 0}, {"UP.OVR", "z", 0}}), true, 0,
       {"Mix.Com", "UP.OVR", "lower.exe"}},
      {"masks match nothing", make_stored_zip({{"README.TXT", "text", 0}}), false, 11, {}},
      {"damaged member", damaged, false, -1, {}},
      {"damaged member beside a non-ASCII name", damaged_beside_oem, false, -1, {}},
      {"truncated", good.substr(0, good.size() / 2), false, -1, {}},
      {"empty file", "", false, -1, {}},
      {"not an archive", "just some text, no zip at all\r\n", false, -1, {}},
      {"empty zip", make_stored_zip({}), false, 11, {}},
      {"traversal names",
       make_stored_zip({{"../EVIL1.EXE", "e1", 0}, {"../../EVIL2.EXE", "e2", 0}, {"/tmp/ABSEVIL.EXE", "e3", 0},
                        {"..\\EVIL3.EXE", "e4", 0}}),
       true, 0, {"ABSEVIL.EXE", "EVIL1.EXE", "EVIL2.EXE", "EVIL3.EXE"}},
      {"symlink member", make_stored_zip({{"LINK.EXE", "/etc/passwd", 0120777}, {"OK.EXE", "fine", 0100644}}), true, 0,
       {"OK.EXE"}},
      {"member in a folder", make_stored_zip({{"SUB/DEEP.EXE", "deep", 0}}), true, 0, {"DEEP.EXE"}},
      {"long and hidden names", make_stored_zip({{"longfilename.exe", "l", 0}, {".hidden.com", "h", 0}}), true, 0,
       {"HIDDEN.COM", "LONGFILE.EXE"}},
      {"unreadable member mode", make_stored_zip({{"LOCKED.EXE", "locked", 0100000}}), true, 0, {"LOCKED.EXE"}},
  };
  for (const extraction_case& c : cases) {
    SCOPED_TRACE(c.label);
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
      EXPECT_NE(11, r.exit_code) << r.out << r.err;
    }
    if (c.passes || c.exit_code == 11) {
      EXPECT_EQ(c.landed, folder_names(drive.work));
    }
    // Whatever landed is an ordinary file the cleaner can delete.
    for (const std::string& name : folder_names(drive.work)) {
      struct stat st;
      ASSERT_EQ(0, lstat((drive.work + "/" + name).c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(0644u, st.st_mode & 0777) << name;
    }
    for (const std::string& path : find_names_containing(drive.root, "EVIL"))
      EXPECT_EQ(0u, path.find(drive.work + "/")) << path;
    EXPECT_FALSE(path_exists("/tmp/ABSEVIL.EXE"));
  }
}

TEST_F(ZipRole, EncryptedMemberFailsExtractionAndTest) {
  make_real_zip("SECRET.ZIP", {{"HIDDEN.EXE", "MZ hidden payload", 0}}, {"-P", "secret"});
  child_result r = extract("SECRET.ZIP");
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(11, r.exit_code);
  r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\SECRET.ZIP"});
  EXPECT_NE(0, r.exit_code) << r.out;
}

TEST_F(ZipRole, StarDotStarTakesNamesWithoutExtension) {
  make_real_zip("ALL.ZIP", {{"NOEXT", "n", 0}, {"A.COM", "a", 0}});
  child_result r = extract("ALL.ZIP", {"*.*"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ((std::vector<std::string>{"A.COM", "NOEXT"}), folder_names(drive.work));
}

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
  make_real_zip("BOMB.ZIP", {{"ZEROS.EXE", std::string(8 << 20, '\0'), 0}});
  child_result r = extract("BOMB.ZIP");
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("VORKELT_MAX_RATIO")) << r.out;
  EXPECT_TRUE(folder_names(drive.work).empty());
}

TEST_F(ZipRole, TestReportIsCrLfTextAndExitCodeTellsIntact) {
  std::string good = good_zip_bytes();
  std::string damaged = good;
  damaged[damaged.find("MZ com") + 4] ^= 0x20;
  struct test_case {
    const char* label;
    std::string archive;
    bool intact;
  } cases[] = {
      {"good", good, true},
      {"damaged", damaged, false},
      {"truncated", good.substr(0, good.size() - 10), false},
      {"empty file", "", false},
      {"not an archive", "MZ this is a program, not an archive", false},
      {"arj content under a zip name", make_stored_arj({{"A.COM", "x", 0}}), false},
      {"empty zip", make_stored_zip({}), false},
      {"parent name", make_stored_zip({{"OK.EXE", "ok", 0}, {"../EVIL.EXE", "e", 0}}), false},
      {"DOS parent name", make_stored_zip({{"..\\EVIL.EXE", "e", 0}}), false},
      {"absolute name", make_stored_zip({{"/tmp/EVIL.EXE", "e", 0}}), false},
      {"folder name", make_stored_zip({{"SUB/OK.EXE", "ok", 0}, {"A..B.EXE", "dots", 0}}), true},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ZIP", c.archive);
    child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_crlf_report(r.out, lines)) << r.out;
    ASSERT_FALSE(lines.empty());
    if (c.intact) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ("Archive:  FOO.ZIP", lines.front());
      EXPECT_NE(std::string::npos, r.out.find("No errors detected")) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, lines.back().find("FOO.ZIP failed its test")) << r.out;
    }
  }
  child_result missing = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\NONE.ZIP"});
  EXPECT_NE(0, missing.exit_code);
}

TEST_F(ZipRole, RecommentStoresStandardInputByteForByte) {
  struct comment_case {
    const char* label;
    std::string input;
    std::string stored;
  } cases[] = {
      {"CR LF lines and a dot line", "Line one\r\n.\r\nafter the dot\r\n", "Line one\r\n.\r\nafter the dot\r\n"},
      {"bare LF kept as it is", "one\ntwo", "one\ntwo"},
      {"DOS end mark ends the text", "kept\r\n\x1A" "dropped", "kept\r\n"},
      {"empty input clears the comment", "", ""},
  };
  for (const comment_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ZIP", make_stored_zip({{"A.COM", "com", 0}}, "old comment"));
    child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &c.input);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    std::vector<unsigned char> comment;
    ASSERT_TRUE(read_zip_comment(bytes_of(read_file(drive.upload + "/FOO.ZIP")), comment));
    EXPECT_EQ(c.stored, std::string(comment.begin(), comment.end()));
    EXPECT_EQ(0, run_tool(drive.upload, {"unzip", "-tqq", "FOO.ZIP"}).exit_code);
    EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
  }
}

TEST_F(ZipRole, RecommentOfARealZipKeepsItIntact) {
  make_real_zip("REAL.ZIP", {{"A.COM", std::string(5000, 'a'), 0}, {"B.EXE", "bbbbbbbbbbbbbbbbbbbbbbbb", 0}},
                {"-z"});  // zip -z with null input: an empty comment record
  std::string comment = "Checked by the screener\r\nCall again!\r\n";
  child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\REAL.ZIP"}, {}, &comment);
  EXPECT_EQ(0, r.exit_code) << r.out;
  child_result listed = run_tool(drive.upload, {"unzip", "-zq", "REAL.ZIP"});
  EXPECT_NE(std::string::npos, listed.out.find("Call again!"));
  EXPECT_EQ(0, run_tool(drive.upload, {"unzip", "-t", "REAL.ZIP"}).exit_code);
}

TEST_F(ZipRole, RecommentLeavesABrokenArchiveAlone) {
  std::string good = good_zip_bytes();
  std::string broken = good;
  broken[broken.find("MZ com") + 1] ^= 0x01;
  std::string cases[] = {broken, good.substr(0, good.size() - 5), "not a zip"};
  for (const std::string& before : cases) {
    write_file(drive.upload + "/FOO.ZIP", before);
    std::string comment = "new\r\n";
    child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &comment);
    EXPECT_NE(0, r.exit_code);
    EXPECT_EQ(before, read_file(drive.upload + "/FOO.ZIP"));
    EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
  }
}

TEST_F(ZipRole, HangingToolIsStoppedWithItsWholeGroup) {
  std::string fakes = drive.root + "/fakebin";
  mkdir(fakes.c_str(), 0755);
  ASSERT_EQ(0, symlink(bin_path("../tests/standin_fake_tool").c_str(), (fakes + "/unzip").c_str()));
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  std::string pids = drive.root + "/pids";
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"},
                               {"VORKELT_TOOL_TIMEOUT=2", "PATH=" + fakes + ":" + getenv("PATH"), "FAKE_TOOL_PIDS=" + pids});
  EXPECT_NE(0, r.exit_code);
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(std::string::npos, r.out.find("unzip did not end within 2 seconds and was stopped")) << r.out;
  std::istringstream text(read_file(pids));
  pid_t tool = 0, left_behind = 0;
  text >> tool >> left_behind;
  ASSERT_GT(tool, 0);
  ASSERT_GT(left_behind, 0);
  // Both were killed; the orphan is reaped by init, so allow it a moment.
  for (int i = 0; i < 100 && kill(left_behind, 0) == 0; ++i) usleep(20000);
  EXPECT_NE(0, kill(tool, 0));
  EXPECT_NE(0, kill(left_behind, 0));
}

TEST_F(ZipRole, MissingToolFailsClosed) {
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  std::string empty = drive.root + "/nobin";
  mkdir(empty.c_str(), 0755);
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, {"PATH=" + empty});
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("unzip could not be run")) << r.out;
}

}  // namespace
