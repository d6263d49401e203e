// SCAN run as the built stand-in over a real work directory with ClamAV and
// a database of our own that knows EICAR.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tools/standin/standin_test_support.h"

namespace {

struct ScanRole : ::testing::Test {
  standin_drive drive = make_standin_drive("scan");
  std::string db = write_eicar_database(drive.root + "/db");
  void TearDown() override { remove_tree(drive.root); }
  child_result scan(const std::vector<std::string>& env, const std::string& dir = "C:\\UPLOAD\\WORK\\") {
    return run_standin(drive, "scan.exe", {dir, "/NOMEM"}, env);
  }
};

TEST_F(ScanRole, ExitCodeTable) {
  struct scan_case {
    const char* label;
    std::vector<member> files;
    int exit_code;
  } cases[] = {
      {"empty work directory", {}, 0},
      {"clean members", {{"CLEAN.EXE", "MZ nothing to see", 0}, {"A.COM", "ok", 0}}, 0},
      {"EICAR member", {{"CLEAN.EXE", "MZ", 0}, {"EICAR.COM", eicar_text(), 0}}, 1},
      {"EICAR inside a zip member", {{"INNER.ZIP", make_stored_zip({{"E.COM", eicar_text() + "padding", 0}}), 0}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    for (const member& f : c.files) write_file(drive.work + "/" + f.name, f.data);
    child_result r = scan({"VORKELT_CLAMAV_DB=" + db});
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
  }
}

TEST_F(ScanRole, LinesNameTheMembersByTheirDosPath) {
  write_file(drive.work + "/EICAR.COM", eicar_text());
  child_result r = scan({"VORKELT_CLAMAV_DB=" + db});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("C:\\UPLOAD\\WORK\\EICAR.COM: ")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find(drive.work)) << r.out;
}

TEST_F(ScanRole, EncryptedArchiveInTheWorkDirectoryIsAnAlarm) {
  std::string src = drive.root + "/src";
  write_file(src + "/X.EXE", "MZ secret stuff");
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "-P", "pw", drive.work + "/INNER.ZIP", "X.EXE"}).exit_code);
  EXPECT_EQ(1, scan({"VORKELT_CLAMAV_DB=" + db}).exit_code);
}

TEST_F(ScanRole, FailuresAreNeitherCleanNorFound) {
  write_file(drive.work + "/A.COM", "MZ");
  std::string empty_db = drive.root + "/emptydb";
  mkdir(empty_db.c_str(), 0755);
  write_file(drive.root + "/bad.conf", "LocalSocket " + drive.root + "/no.sock\n");
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + empty_db}).exit_code);
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + drive.root + "/nothing-here"}).exit_code);
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + db}, "C:\\UPLOAD\\MISSING\\").exit_code);
  EXPECT_EQ(2, scan({"VORKELT_CLAMD_CONF=" + drive.root + "/bad.conf"}).exit_code);
  std::string nobin = drive.root + "/nobin";
  mkdir(nobin.c_str(), 0755);
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + db, "PATH=" + nobin}).exit_code);
}

}  // namespace
