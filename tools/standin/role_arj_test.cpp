// ARJ run as the built stand-in against real ARJ archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tools/standin/arj_headers.h"
#include "tools/standin/standin_test_support.h"

namespace {

std::vector<unsigned char> bytes_of(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

struct ArjRole : ::testing::Test {
  standin_drive drive = make_standin_drive("arj");
  void TearDown() override { remove_tree(drive.root); }

  // An archive made by arj itself (stored, so a flipped byte is a CRC error).
  std::string real_arj(const std::vector<member>& files, const std::vector<std::string>& options = {}) {
    std::string src = drive.root + "/src";
    std::vector<std::string> argv = {"arj", "a", "-+", "-i", "-y", "-m0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(drive.root + "/MADE.ARJ");
    for (const member& f : files) {
      write_file(src + "/" + f.name, f.data);
      argv.push_back(f.name);
    }
    child_result made = run_tool(src, argv);
    EXPECT_EQ(0, made.exit_code) << made.out;
    remove_tree(src);
    std::string bytes = read_file(drive.root + "/MADE.ARJ");
    unlink((drive.root + "/MADE.ARJ").c_str());
    return bytes;
  }
  child_result extract(const std::vector<std::string>& masks = {"*.com", "*.exe", "*.ovr"}) {
    std::vector<std::string> args = {"e", "C:\\UPLOAD\\FOO.ARJ", "\\UPLOAD\\WORK\\"};
    args.insert(args.end(), masks.begin(), masks.end());
    return run_standin(drive, "arj.exe", args);
  }
};

TEST_F(ArjRole, ExtractionTable) {
  std::string good = real_arj({{"A.COM", "MZ com file", 0}, {"B.EXE", "MZ exe file", 0}, {"README.TXT", "text", 0}});
  std::string damaged = good;
  damaged[damaged.find("MZ exe") + 2] ^= 0x40;
  struct extraction_case {
    const char* label;
    std::string archive;
    int exit_code;  // -1: any failure other than 0 and 11
    std::vector<std::string> landed;
  } cases[] = {
      {"good", good, 0, {"A.COM", "B.EXE"}},
      {"mixed-case names", real_arj({{"Mix.Com", "m", 0}, {"lower.exe", "l", 0}, {"UP.OVR", "u", 0}}), 0,
       {"Mix.Com", "UP.OVR", "lower.exe"}},
      {"masks match nothing", real_arj({{"README.TXT", "only text", 0}}), 11, {}},
      {"damaged member", damaged, -1, {}},
      {"truncated", good.substr(0, good.size() / 2), -1, {}},
      {"empty file", "", -1, {}},
      {"not an archive", "plain text that is no archive", -1, {}},
      {"zip content under an ARJ name", make_stored_zip({{"A.COM", "x", 0}}), -1, {}},
      // arj itself would write a DOS-made "../X" beside the work directory.
      {"parent name", make_stored_arj({{"OK.EXE", "0", 0}, {"../EVIL1.COM", "1", 0}}), -1, {}},
      {"grandparent name", make_stored_arj({{"../../evil2.exe", "2", 0}}), -1, {}},
      {"DOS parent name", make_stored_arj({{"..\\..\\EVIL3.EXE", "3", 0}}), -1, {}},
      {"absolute name", make_stored_arj({{"/tmp/ABSEVIL.OVR", "4", 0}}), -1, {}},
      {"member in a folder", make_stored_arj({{"SUB\\DEEP.EXE", "d", 0}}), 0, {"DEEP.EXE"}},
      {"long name", make_stored_arj({{"averylongname.exe", "x", 0}}), 0, {"AVERYLON.EXE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = extract();
    if (c.exit_code >= 0) {
      EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
      EXPECT_EQ(c.landed, folder_names(drive.work));
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(11, r.exit_code) << r.out;
      // What cannot be extracted is never scanned, so it must not pass its test either.
      EXPECT_NE(0, run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"}).exit_code);
    }
    for (const std::string& path : find_names_containing(drive.root, "EVIL"))
      EXPECT_EQ(0u, path.find(drive.work + "/")) << path;
    EXPECT_FALSE(path_exists("/tmp/ABSEVIL.OVR"));
  }
}

TEST_F(ArjRole, GarbledMembersFailExtractionAndTest) {
  write_file(drive.upload + "/FOO.ARJ", real_arj({{"SECRET.EXE", "MZ secret", 0}}, {"-gpassword"}));
  child_result r = extract();
  EXPECT_NE(0, r.exit_code);
  r = run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"});
  EXPECT_NE(0, r.exit_code) << r.out;
}

TEST_F(ArjRole, TestTable) {
  std::string good = real_arj({{"A.COM", "MZ com", 0}, {"B.EXE", "MZ exe", 0}});
  std::string damaged = good;
  damaged[damaged.find("MZ exe") + 1] ^= 0x08;
  struct test_case {
    const char* label;
    std::string archive;
    bool intact;
  } cases[] = {
      {"good", good, true},
      {"hand-made stored", make_stored_arj({{"X.COM", "x", 0}}), true},
      {"damaged", damaged, false},
      {"cut before the end mark", good.substr(0, good.size() - 4), false},
      {"empty file", "", false},
      {"not an archive", "nothing here", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_crlf_report(r.out, lines)) << r.out;
    if (c.intact) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, r.out.find("Processing archive: FOO.ARJ")) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(std::string::npos, lines.back().find("FOO.ARJ failed its test")) << r.out;
    }
  }
}

TEST_F(ArjRole, RecommentFromResponseFile) {
  std::string lines20;
  for (int i = 1; i <= 20; ++i) lines20 += "line " + std::to_string(i) + "\r\n";
  std::string first16 = lines20.substr(0, lines20.find("line 17"));
  struct comment_case {
    const char* label;
    std::string comment_file;
    std::string response;
    std::string stored;
  } cases[] = {
      {"CR LF response line, dot line kept", "Hello\r\n.\r\nBye\r\n", "!C:\\BBS\\ARJCMT.$$$\r\n", "Hello\r\n.\r\nBye\r\n"},
      {"response line without line end", "one line\r\n", "!C:\\BBS\\ARJCMT.$$$", "one line\r\n"},
      {"cut to 16 lines", lines20, "!C:\\BBS\\ARJCMT.$$$\r\n", first16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", real_arj({{"A.COM", "MZ com", 0}}));
    write_file(drive.root + "/BBS/ARJCMT.$$$", c.comment_file);
    child_result r = run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &c.response);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    arj_walk walk;
    std::string reason;
    ASSERT_TRUE(walk_arj_headers(bytes_of(read_file(drive.upload + "/FOO.ARJ")), "FOO.ARJ", walk, reason)) << reason;
    EXPECT_EQ(c.stored, walk.archive_comment);
    EXPECT_EQ(0, run_tool(drive.upload, {"arj", "t", "-+", "FOO.ARJ"}).exit_code);
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}

TEST_F(ArjRole, RecommentFailuresLeaveTheArchiveAlone) {
  std::string good = real_arj({{"A.COM", "MZ com", 0}});
  std::string broken = good;
  broken[10] ^= 0x10;  // main header CRC
  write_file(drive.root + "/BBS/ARJCMT.$$$", "comment\r\n");
  struct failure_case {
    const char* label;
    std::string archive;
    std::string response;
  } cases[] = {
      {"broken header", broken, "!C:\\BBS\\ARJCMT.$$$\r\n"},
      {"missing comment file", good, "!C:\\BBS\\NONE.$$$\r\n"},
      {"response without !", good, "C:\\BBS\\ARJCMT.$$$\r\n"},
      {"empty response", good, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &c.response);
    EXPECT_NE(0, r.exit_code);
    EXPECT_EQ(c.archive, read_file(drive.upload + "/FOO.ARJ"));
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}

}  // namespace
