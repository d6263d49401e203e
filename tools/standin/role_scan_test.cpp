// SCAN run as the built stand-in over a real work directory with ClamAV and
// a database of our own that knows EICAR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "tools/standin/clamd_test_daemon.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

constexpr long day = 86400;

// A .cvd/.cld header as freshclam keeps it: 512 bytes, blank padded, the
// build time in seconds as the ninth field (left empty for old headers).
std::string database_header(unsigned long version, const std::string& built_text, long built_seconds) {
  // Colons separate the fields, so built_text must hold none: its time is written 06-27, not with
  // a colon. With built_seconds at 0 the ninth field stays empty and only the text date is left to
  // tell the age.
  std::string header = "ClamAV-VDB:" + built_text + ":" + std::to_string(version) +
                       ":2070000:90:" + std::string(32, '0') +
                       ":signature:builder:" + (built_seconds > 0 ? std::to_string(built_seconds) : std::string());
  // The size is fixed, so whatever a caller appends, such as "data", starts at offset 512.
  header.resize(512, ' ');
  return header;
}

// The first entry is the access time and the second the modification time; both get the same whole
// second.
void set_file_time(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The order of the fields matters: db is initialised from drive.root, so drive must be declared
// before it. GoogleTest builds a new fixture for each test, so no test sees another's files.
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
    // Rows share one drive, so the work directory is emptied before each. Otherwise the EICAR.COM
    // of the third row would still raise the alarm in the fourth, which would then pass without a
    // look inside the zip.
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
  // The host's own path must not show up anywhere in the report, not only on the line of the
  // member found.
  EXPECT_EQ(std::string::npos, r.out.find(drive.work)) << r.out;
}

TEST_F(ScanRole, EncryptedArchiveInTheWorkDirectoryIsAnAlarm) {
  std::string src = drive.root + "/src";
  write_file(src + "/X.EXE", "MZ secret stuff");
  // Running zip inside src stores the bare name X.EXE. The step is asserted because without the
  // archive the scan would meet an empty directory. The content is not EICAR, so encryption alone
  // has to cause the exit code 1.
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "-P", "pw", drive.work + "/INNER.ZIP", "X.EXE"}).exit_code);
  EXPECT_EQ(1, scan({"VORKELT_CLAMAV_DB=" + db}).exit_code);
}

TEST_F(ScanRole, FailuresAreNeitherCleanNorFound) {
  // A harmless member gives each run something to pass, so a failure mistaken for a finished scan
  // would show as 0 instead of 2.
  write_file(drive.work + "/A.COM", "MZ");
  std::string empty_db = drive.root + "/emptydb";
  mkdir(empty_db.c_str(), 0755);
  // No daemon, and clamscan in its place finds no database in the daemon's folder.
  write_file(drive.root + "/bad.conf", "LocalSocket " + drive.root + "/no.sock\nDatabaseDirectory " + empty_db + "\n");
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + empty_db}).exit_code);
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + drive.root + "/nothing-here"}).exit_code);
  // Here the database is good and only the directory to scan is missing.
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + db}, "C:\\UPLOAD\\MISSING\\").exit_code);
  EXPECT_EQ(2, scan({"VORKELT_CLAMD_CONF=" + drive.root + "/bad.conf"}).exit_code);
  std::string nobin = drive.root + "/nobin";
  mkdir(nobin.c_str(), 0755);
  // The database is good again, but PATH leads to an empty folder, so clamscan cannot be found by
  // name.
  EXPECT_EQ(2, scan({"VORKELT_CLAMAV_DB=" + db, "PATH=" + nobin}).exit_code);
}

// "scan.exe /DATABASE": one line naming the database and its age, a
// warning past VORKELT_MAX_DB_AGE_DAYS (exit 1), none found (exit 2).
TEST_F(ScanRole, DatabaseLineTable) {
  // Read once, so all the ages below are counted from the same moment.
  long now = static_cast<long>(std::time(nullptr));
  std::string official = drive.root + "/official";
  // The extra 600 seconds put the age just past three full days, and it still reads "3 days old"
  // because only whole days count. The main.cvd beside it is 900 days old and freshclam.dat is
  // brand new; neither may decide the version or age reported.
  write_file(official + "/daily.cld", database_header(27500, "01 Jan 2026 06-27 +0000", now - 3 * day - 600) + "data");
  write_file(official + "/main.cvd", database_header(62, "16 Sep 2021 08-32 -0400", now - 900 * day));
  write_file(official + "/freshclam.dat", "state");
  std::string stale = drive.root + "/stale";
  // The build text "x" is no date, so the 10 days can only come from the seconds field.
  write_file(stale + "/daily.cvd", database_header(27400, "x", now - 10 * day));
  std::string old_header = drive.root + "/oldheader";
  // Without seconds the text date must be read with its zone: 09-32 at -0500 is 14:32 UTC, as the
  // row expects.
  write_file(old_header + "/daily.cvd", database_header(9000, "10 Jan 2020 09-32 -0500", 0));
  std::string broken = drive.root + "/broken";
  // Without a readable header the line falls back to "unversioned" and the file's own time, which
  // is now, hence 0 days.
  write_file(broken + "/daily.cvd", "not a database header");
  std::string old_plain = drive.root + "/oldplain";
  write_eicar_database(old_plain);
  // Both files are aged, since the newest one sets the age and a single fresh file would make it 0
  // days. The five seconds between them leave test.hdb the newest.
  set_file_time(old_plain + "/test.hdb", now - 9 * day);
  set_file_time(old_plain + "/test.ndb", now - 9 * day - 5);
  std::string empty = drive.root + "/empty";
  mkdir(empty.c_str(), 0755);
  std::string clamd_conf = drive.root + "/clamd.conf";
  // The comment line, the indentation and the trailing blanks check that the setting is still
  // found and trimmed. Its row also sets VORKELT_CLAMAV_DB to another folder and expects this one,
  // so the configuration wins.
  write_file(clamd_conf, "# ours\nLocalSocket /nowhere.sock\n  DatabaseDirectory " + official + "  \n");

  // The texts in said may stand anywhere in the output, which leaves the changing dates out of the
  // comparison. The rows with exit code 2 print one line too, but no warning.
  struct {
    const char* label;
    std::vector<std::string> env;
    int exit_code;
    std::vector<std::string> said;
    bool warned;
  } cases[] = {
      {"official, fresh",
       {"VORKELT_CLAMAV_DB=" + official},
       0,
       {"SCAN database: ClamAV daily.cld version 27500 of ", " UTC, 3 days old (" + official + ")"},
       false},
      {"official, stale",
       {"VORKELT_CLAMAV_DB=" + stale},
       1,
       {"version 27400", "10 days old", "; WARNING: older than 7 days (VORKELT_MAX_DB_AGE_DAYS): update it"},
       true},
      {"stale but within a longer limit",
       {"VORKELT_CLAMAV_DB=" + stale, "VORKELT_MAX_DB_AGE_DAYS=30"},
       0,
       {"10 days old"},
       false},
      {"a header without its seconds",
       {"VORKELT_CLAMAV_DB=" + old_header},
       1,
       {"version 9000 of 2020-01-10 14:32 UTC", "older than 7 days"},
       true},
      {"a .cvd that is no database header",
       {"VORKELT_CLAMAV_DB=" + broken},
       0,
       {"SCAN database: unversioned (" + broken + "), newest file of ", "0 days old"},
       false},
      {"plain signature files",
       {"VORKELT_CLAMAV_DB=" + db},
       0,
       {"SCAN database: unversioned (" + db + "), newest file of ", ", 0 days old"},
       false},
      {"old plain signature files", {"VORKELT_CLAMAV_DB=" + old_plain}, 1, {"9 days old", "older than 7 days"}, true},
      {"one signature file",
       {"VORKELT_CLAMAV_DB=" + db + "/test.ndb"},
       0,
       {"unversioned (" + db + "/test.ndb)"},
       false},
      {"a limit of one day",
       {"VORKELT_CLAMAV_DB=" + official, "VORKELT_MAX_DB_AGE_DAYS=1"},
       1,
       {"older than 1 day (VORKELT_MAX_DB_AGE_DAYS)"},
       true},
      {"clamd's folder",
       {"VORKELT_CLAMD_CONF=" + clamd_conf, "VORKELT_CLAMAV_DB=" + db},
       0,
       {"version 27500", "(" + official + ")"},
       false},
      {"empty folder",
       {"VORKELT_CLAMAV_DB=" + empty},
       2,
       {"SCAN database: none in " + empty + ": SCAN cannot scan"},
       false},
      {"missing folder", {"VORKELT_CLAMAV_DB=" + drive.root + "/nothing-here"}, 2, {"none in "}, false},
      {"malformed limit",
       {"VORKELT_CLAMAV_DB=" + official, "VORKELT_MAX_DB_AGE_DAYS=week"},
       2,
       {"SCAN database: VORKELT_MAX_DB_AGE_DAYS=week"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    child_result r = run_standin(drive, "scan.exe", {"/DATABASE"}, c.env);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    EXPECT_EQ(1u, lines.size()) << r.out;
    for (const std::string& text : c.said) EXPECT_NE(std::string::npos, r.out.find(text)) << r.out;
    // Compares both ways, so a warning that appears without cause fails as well.
    EXPECT_EQ(c.warned, r.out.find("WARNING") != std::string::npos) << r.out;
  }
  // Any case, and never a scan: the work directory is not looked at.
  child_result r = run_standin(drive, "scan.exe", {"/database"}, {"VORKELT_CLAMAV_DB=" + official});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("WORK")) << r.out;
}

// SCAN with a real clamd of the test's own (one for the suite). The
// daemon's verdicts are trusted only where its settings alert; otherwise,
// and when it does not answer, clamscan scans.
struct ScanWithClamd : clamd_test {
  // Over the daemon's LocalSocket path given (or one nobody listens on).
  std::string client_conf(const std::string& name, const std::string& socket, const std::string& alerts) {
    // Hides the base method of the same name, which takes the whole address line as its second
    // argument; a test that needs a TCP address must call the base by its qualified name.
    return clamd_test::client_conf(name, "LocalSocket " + socket + "\n", alerts);
  }
};

TEST_F(ScanWithClamd, CleanAndInfectedThroughTheDaemon) {
  write_file(drive.work + "/CLEAN.EXE", "MZ nothing to see");
  child_result clean = scan(clamd.conf);
  EXPECT_EQ(0, clean.exit_code) << clean.out << clean.err;
  // Only the daemon's scan names the directory itself, and by its DOS name here.
  EXPECT_EQ("C:\\UPLOAD\\WORK: OK\n", clean.out);

  // CLEAN.EXE is still there, so the daemon has to pick the infected file out of two.
  write_file(drive.work + "/EICAR.COM", eicar_text());
  child_result infected = scan(clamd.conf);
  EXPECT_EQ(1, infected.exit_code) << infected.out << infected.err;
  EXPECT_NE(std::string::npos, infected.out.find("C:\\UPLOAD\\WORK\\EICAR.COM: Test.EICAR.")) << infected.out;
  EXPECT_EQ(std::string::npos, infected.out.find(drive.work)) << infected.out;
  // The fallback notice must be absent, or the verdict would have come from clamscan and not from
  // the daemon.
  EXPECT_EQ(std::string::npos, infected.out.find("clamscan is used")) << infected.out;
}

TEST_F(ScanWithClamd, ContentOverTheDaemonsLimitsIsNeverClean) {
  // 100 KiB of the letter x match no signature, so the alarm can only come from the limits.
  std::string big(100 * 1024, 'x');
  write_file(drive.work + "/BIG.ZIP", make_stored_zip({{"BIG.EXE", big, 0}}));
  child_result r = scan(clamd.conf);
  EXPECT_EQ(1, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("C:\\UPLOAD\\WORK\\BIG.ZIP: Heuristics.Limits.Exceeded")) << r.out;
}

TEST_F(ScanWithClamd, SettingsThatPassOverLimitContentMeanClamscan) {
  // The socket is the live daemon's and AlertEncrypted is set, so the missing AlertExceedsMax is
  // the one reason left for the fallback, and the notice names it alone.
  std::string lax = client_conf("lax.conf", clamd.socket, "AlertEncrypted yes\n");
  write_file(drive.work + "/EICAR.COM", eicar_text());
  child_result r = scan(lax);
  EXPECT_EQ(1, r.exit_code) << r.out << r.err;
  std::vector<std::string> lines;
  ASSERT_TRUE(split_lf_report(r.out, lines)) << r.out;
  // Asserted, not expected, because the two lines are indexed below.
  ASSERT_EQ(2u, lines.size()) << r.out;
  EXPECT_EQ("SCAN: clamd passes content over its limits as clean (AlertExceedsMax is not yes in " + lax +
                "); clamscan is used",
            lines[0]);
  EXPECT_EQ("C:\\UPLOAD\\WORK\\EICAR.COM: Test.EICAR.NDB.UNOFFICIAL FOUND", lines[1]);
}

TEST_F(ScanWithClamd, ADaemonThatDoesNotAnswerMeansClamscan) {
  // Both alert settings are on, so the dead socket is the only reason to fall back.
  std::string down = client_conf("down.conf", drive.root + "/none.sock", "AlertExceedsMax yes\nAlertEncrypted yes\n");
  write_file(drive.work + "/CLEAN.EXE", "MZ nothing to see");
  child_result clean = scan(down);
  EXPECT_EQ(0, clean.exit_code) << clean.out << clean.err;
  // The whole output is compared: the notice first, then clamscan's line, which names the file
  // where the daemon would name the directory.
  EXPECT_EQ("SCAN: clamd does not answer (Could not connect to clamd on LocalSocket " + drive.root +
                "/none.sock: No such file or directory); clamscan is used\nC:\\UPLOAD\\WORK\\CLEAN.EXE: OK\n",
            clean.out);
  write_file(drive.work + "/EICAR.COM", eicar_text());
  child_result infected = scan(down);
  EXPECT_EQ(1, infected.exit_code) << infected.out << infected.err;
  EXPECT_NE(std::string::npos, infected.out.find("clamd does not answer")) << infected.out;
  EXPECT_NE(std::string::npos, infected.out.find("C:\\UPLOAD\\WORK\\EICAR.COM: Test.EICAR.")) << infected.out;
}

TEST_F(ScanWithClamd, NoScannerToReachIsNeverClean) {
  std::string down = client_conf("down.conf", drive.root + "/none.sock", "AlertExceedsMax yes\nAlertEncrypted yes\n");
  std::string nobin = drive.root + "/nobin";
  mkdir(nobin.c_str(), 0755);
  // No alert setting at all: this daemon answers, but its verdicts are not used. The loop thus
  // reaches the missing clamscan by both ways into the fallback.
  std::string lax = client_conf("lax.conf", clamd.socket, "");
  write_file(drive.work + "/CLEAN.EXE", "MZ");
  for (const std::string& with : {down, lax}) {
    SCOPED_TRACE(with);
    child_result r = scan(with, {"PATH=" + nobin});
    EXPECT_EQ(2, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("clamscan could not be run")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("SCAN: the scan of C:\\UPLOAD\\WORK\\ did not complete")) << r.out;
  }
  // The daemon's own scan starts no program.
  child_result r = scan(clamd.conf, {"PATH=" + nobin});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_EQ("C:\\UPLOAD\\WORK: OK\n", r.out);
}

TEST_F(ScanWithClamd, TheDatabaseLineNamesTheScanner) {
  std::string down = client_conf("down.conf", drive.root + "/none.sock", "AlertExceedsMax yes\nAlertEncrypted yes\n");
  std::string lax = client_conf("lax.conf", clamd.socket, "");
  // Reaches the same daemon by its port, to show that the line does not depend on the kind of
  // address.
  std::string tcp = clamd_test::client_conf("tcp.conf", "TCPSocket " + std::to_string(clamd.tcp_port) + "\n",
                                            "AlertExceedsMax yes\nAlertEncrypted yes\n");
  struct {
    std::string with;
    std::string tail;
  } cases[] = {
      {clamd.conf, ", 0 days old, scanned by clamd (" + clamd.conf + ")"},
      {tcp, ", 0 days old, scanned by clamd (" + tcp + ")"},
      {down, ", 0 days old, scanned by clamscan: clamd does not answer"},
      {lax, ", 0 days old, scanned by clamscan: clamd passes content over its limits and encrypted archives as clean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with);
    child_result r = run_standin(drive, "scan.exe", {"/DATABASE"}, {"VORKELT_CLAMD_CONF=" + c.with});
    // Falling back to clamscan does not change the exit code; for /DATABASE only the database's
    // state counts, and it is fresh in all four rows.
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    std::vector<std::string> lines;
    ASSERT_TRUE(split_lf_report(r.out, lines)) << r.out;
    ASSERT_EQ(1u, lines.size()) << r.out;
    const std::string lead = "SCAN database: unversioned (" + clamd.db + "), newest file of ";
    EXPECT_EQ(lead, lines[0].substr(0, lead.size()));
    // Start and end are compared apart because the file time between them varies. The min keeps
    // the subtraction from wrapping: for a line of 10 characters and a tail of 40 the start is 0,
    // where 10 - 40 would be a huge position and substr would throw.
    EXPECT_EQ(c.tail, lines[0].substr(lines[0].size() - std::min(c.tail.size(), lines[0].size()))) << lines[0];
  }
}

}  // namespace
