// vorkelt-check as the operator runs it: the built program, the real
// stand-ins, the real archivers and ClamAV (with a small EICAR database of
// the test's own), in a scratch drive. Each case breaks one thing in a good
// configuration and expects exactly the failures that thing causes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <functional>
#include <sstream>

#include "testing/test_support.h"

using namespace test_support;

namespace {

// One good installation in memory. A case alters its fields before the configuration is written,
// so a single change reaches the file, the environment or the command line.
struct fixture {
  std::string root;                // drive C
  std::vector<std::string> lines;  // the 16 settings, without their ";"
  std::vector<std::string> env;
  std::vector<std::string> args;
  std::string cwd;
  std::string config_dir;  // where VORKELT.CFG is written
};

// ClamAV signatures for the EICAR test file: by its MD5 and by a piece of
// its text, so the database needs no network.
const char eicar_md5_signature[] = "44d88612fea8a8f36de82e1278abb02f:68:Test.EICAR.HDB\n";
// The MD5 line matches only the exact 68-byte file, while this one matches the text at any offset
// in any type of file.
const char eicar_body_signature[] =
    "Test.EICAR.NDB:0:*:45494341522d5354414e444152442d414e544956495255532d544553542d46494c45\n";

// Lays out the good installation on disk and returns the settings that go with it. The .keep files
// are there to bring their otherwise empty directories into being.
fixture make_fixture(const std::string& root) {
  fixture f;
  f.root = root;
  write_file(root + "/db/test.hdb", eicar_md5_signature);
  write_file(root + "/db/test.ndb", eicar_body_signature);
  write_file(root + "/BBS/COMMENT.TXT", "Screened by vorkelt\r\n");
  write_file(root + "/UPLOAD/.keep", "");
  write_file(root + "/FILES/.keep", "");
  write_file(root + "/EMPTYDB/.keep", "");
  f.lines = {"C:\\UPLOAD",
             "WORK",
             "SPARES",
             "E:\\tools\\scan.exe",
             "E:\\tools\\pkunzip.exe",
             " *.com *.exe *.ovr",
             " /NOMEM",
             "E:\\tools\\lha.exe",
             "E:\\tools\\pak.exe",
             " e",
             "E:\\tools\\arj.exe",
             "C:\\BBS\\VORKELT.LOG",
             "E:\\tools\\pkzip.exe",
             "C:\\FILES",
             "C:\\BBS\\COMMENT.TXT",
             ""};
  // Cases replace the drive map as env[0] and the database as env[1], so these two must keep their
  // places.
  f.env = {"VORKELT_DRIVES=C=" + root + ";E=" + bin_path(""), "VORKELT_CLAMAV_DB=" + root + "/db", "COMSPEC"};
  f.cwd = root + "/BBS";
  f.config_dir = f.cwd;
  return f;
}

void write_config(const fixture& f, const std::string& path) {
  std::string text;
  // An empty setting becomes a bare line end with no ";", and any other gets one: WORK is written
  // as "WORK;" and a line end.
  for (const std::string& line : f.lines) text += line.empty() ? "\r\n" : line + ";\r\n";
  write_file(path, text);
}

// Compares only at position 0, so a lead found later in a line does not count. An empty lead
// returns every line.
std::vector<std::string> lines_starting(const std::string& out, const std::string& lead) {
  std::vector<std::string> found;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(lead, 0) == 0) found.push_back(line);
  return found;
}

// The list of failures is complete as well as ordered: a FAIL line that is not listed breaks the
// case just as a missing one does.
struct check_case {
  const char* name;
  std::function<void(fixture&)> change;
  int exit_code;
  std::vector<std::string> failures;  // each is part of one FAIL line, in order
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const check_case& c, std::ostream* os) { *os << c.name; }

class VorkeltCheck : public ::testing::TestWithParam<check_case> {};

// Builds a good installation, lets the case break it, runs the built program once, then compares
// exit code, FAIL lines and the files that must survive.
TEST_P(VorkeltCheck, ReportsExactlyWhatIsWrong) {
  const check_case& c = GetParam();
  std::string root = make_scratch_dir(std::string("check-") + c.name);
  fixture f = make_fixture(root);
  // An upload and a log with history: neither may change.
  const std::string upload = "PK\x03\x04 not really an archive";
  write_file(root + "/UPLOAD/WAITING.ZIP", upload);
  const std::string log = "old entry\r\n\x1a";
  write_file(root + "/BBS/VORKELT.LOG", log);
  c.change(f);
  // Written after the change, because the change may edit the settings or move config_dir.
  write_config(f, f.config_dir + "/VORKELT.CFG");
  // Taken after the change, since one case makes the work directory itself. Only a directory that
  // was absent before the run can be blamed on the program.
  bool work_was_there = path_exists(root + "/UPLOAD/WORK");

  child_options o;
  o.argv = {bin_path("vorkelt-check")};
  o.argv.insert(o.argv.end(), f.args.begin(), f.args.end());
  o.env = f.env;
  o.cwd = f.cwd;
  child_result r = run_child(o);

  std::vector<std::string> failed = lines_starting(r.out, "FAIL ");
  EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
  // Stops the test on a different count, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(c.failures.size(), failed.size()) << r.out << r.err;
  for (size_t i = 0; i < failed.size(); ++i) EXPECT_NE(std::string::npos, failed[i].find(c.failures[i])) << failed[i];
  // Every line is a verdict, and the last one sums them up.
  for (const std::string& line : lines_starting(r.out, ""))
    EXPECT_TRUE(line.rfind("OK ", 0) == 0 || line.rfind("FAIL ", 0) == 0 || line.rfind("WARN ", 0) == 0 ||
                line.rfind("vorkelt-check: ", 0) == 0)
        << line;
  EXPECT_EQ(upload, read_file(root + "/UPLOAD/WAITING.ZIP"));
  EXPECT_EQ(log, read_file(root + "/BBS/VORKELT.LOG"));
  if (!work_was_there) {
    EXPECT_FALSE(path_exists(root + "/UPLOAD/WORK")) << "made its work directory in the target";
  }
  // The run must not leave this temporary file behind in the start directory.
  EXPECT_FALSE(path_exists(root + "/BBS/MAINCMNT.$$$"));
  remove_tree(root);
}

// Takes the write bit from the owner too, not just from the group and others.
void set_read_only(const std::string& path) { chmod(path.c_str(), 0444); }

// Each entry breaks one thing. Exit code 0 goes with an empty list, 1 with failed checks and 2
// with a configuration that could not be read.
const check_case cases[] = {
    {"good", [](fixture&) {}, 0, {}},
    {"missing_tool",
     [](fixture& f) { f.lines[10] = "E:\\tools\\nothere.exe"; },
     1,
     {"ARJ E:\\tools\\nothere.exe (line 11 of VORKELT.CFG) does not exist"}},
    {"empty_required_tool", [](fixture& f) { f.lines[3] = ""; }, 1, {"SCAN (line 4 of VORKELT.CFG) is empty"}},
    {"no_scanner_database",
     [](fixture& f) { f.env[1] = "VORKELT_CLAMAV_DB=" + f.root + "/EMPTYDB"; },
     1,
     {"SCAN failed on a clean file", "SCAN database: none in "}},
    {"destination_is_target", [](fixture& f) { f.lines[13] = "c:\\upload\\."; }, 1, {"is the target directory"}},
    {"destination_is_work_dir",
     [](fixture& f) {
       // The destination has to exist, or the case would fail for a missing directory instead.
       // Making it ahead also causes the first expected failure, since a work directory must not
       // exist before a run.
       write_file(f.root + "/UPLOAD/WORK/.keep", "");
       f.lines[13] = "C:\\UPLOAD\\WORK";
     },
     1,
     {"C:\\UPLOAD\\WORK already exists", "is the work directory"}},
    {"missing_target", [](fixture& f) { f.lines[0] = "C:\\NOPE"; }, 1, {"target directory C:\\NOPE does not exist"}},
    {"missing_destination_drive",
     [](fixture& f) { f.lines[13] = "Q:\\FILES"; },
     1,
     {"destination directory Q:\\FILES does not exist"}},
    {"target_without_drive",
     [](fixture& f) { f.lines[0] = "\\UPLOAD"; },
     1,
     {"does not begin with its drive letter and a colon"}},
    {"work_dir_left_behind",
     [](fixture& f) { write_file(f.root + "/UPLOAD/SPARES/X", ""); },
     1,
     {"C:\\UPLOAD\\SPARES already exists"}},
    {"same_dir_names", [](fixture& f) { f.lines[2] = "work"; }, 1, {"names are the same"}},
    {"missing_comment_file",
     [](fixture& f) { f.lines[14] = "C:\\BBS\\NONE.TXT"; },
     1,
     {"comment file C:\\BBS\\NONE.TXT cannot be read"}},
    {"comment_from_the_console",
     [](fixture& f) { f.lines[14] = "con"; },
     1,
     {"comment file con (line 15 of VORKELT.CFG) is the console"}},
    {"devices_for_comment_and_log",
     [](fixture& f) {
       // NUL is a DOS device behind a directory and with an extension too, so both settings are
       // accepted and no failure is expected.
       f.lines[14] = "C:\\BBS\\NUL";
       f.lines[11] = "NUL.LOG";
     },
     0,
     {}},
    {"read_only_log",
     [](fixture& f) { set_read_only(f.root + "/BBS/VORKELT.LOG"); },
     1,
     {"cannot be appended to (access denied: it is read-only"}},
    {"log_in_missing_dir",
     [](fixture& f) { f.lines[11] = "C:\\NODIR\\VORKELT.LOG"; },
     1,
     {"its directory does not exist"}},
    {"scan_options_without_blank",
     [](fixture& f) { f.lines[6] = "/NOMEM"; },
     1,
     {"do not begin with a blank", "SCAN failed on a clean file"}},
    {"tool_that_is_no_program",
     [](fixture& f) {
       // The execute bit lets this pass as a program file, but the host cannot start its contents.
       // The failures therefore come from the extraction and the test, not from the check of the
       // file itself.
       write_file(f.root + "/BBS/LHA.EXE", "MZ a DOS program");
       chmod((f.root + "/BBS/LHA.EXE").c_str(), 0755);
       f.lines[7] = "C:\\BBS\\LHA.EXE";
     },
     1,
     {"LHA extraction of .lzh archives: a good archive was not extracted (could not be started",
      "LHA test of .lzh archives: a good archive failed its test"}},
    {"command_too_long",
     [](fixture& f) {
       // The re-comment commands name the start directory; a deep one cuts
       // their redirection.
       std::string deep = f.root + "/BBS/AAAAAAAAAAAA/BBBBBBBBBBBB/CCCCCCCCCCCC/DDDDDDDDDDDD/EEEEEEEEEEEE";
       // Five folders of 12 letters and their separators add 65 characters to C:\BBS, making a
       // start directory of 71. That pushes the re-comment commands over the 126 characters of a
       // DOS tail, for the four types that are re-commented.
       write_file(deep + "/COMMENT.TXT", "");
       f.cwd = deep;
       f.config_dir = deep;
       // A bare name is looked up in the start directory, so the comment file is still found and
       // adds no failure of its own.
       f.lines[14] = "COMMENT.TXT";
     },
     1,
     {".zip re-comment command would be", ".arc re-comment command would be", ".pak re-comment command would be",
      ".arj re-comment command would be"}},
    {"interpreter_under_no_drive",
     [](fixture& f) {
       // Only the stand-ins' folder is mapped, not the folder of
       // vorkelt-command beside vorkelt-check.
       f.env[0] = "VORKELT_DRIVES=C=" + f.root + ";E=" + bin_path("tools");
       // These are the six program paths. Dropping the 8 characters of "E:\tools" turns
       // E:\tools\scan.exe into E:\scan.exe, which the narrower map still reaches. Only the
       // interpreter is lost: one failure for itself, six for the tests and four for the
       // re-comments that run through it.
       for (int i : {3, 4, 7, 8, 10, 12}) f.lines[i] = "E:" + f.lines[i].substr(8);
     },
     1,
     {"vorkelt-command is under no drive of VORKELT_DRIVES", "PKUNZIP test of .zip archives not checked", "LHA test",
      "PAK test of .arc", "PAK test of .pak", "ARJ test", "PAK test of .sdn", "PKZIP re-comment",
      "PAK re-comment of .arc", "PAK re-comment of .pak", "ARJ re-comment"}},
    // The places the screener refuses to run with: the same rule, as FAIL.
    {"start_dir_written_by_others",
     [](fixture& f) { ASSERT_EQ(0, chmod((f.root + "/BBS").c_str(), 0777)); },
     1,
     {"C:\\BBS can be written by its group and everyone (mode 0777), so the screener refuses to run in C:\\BBS: "
      "\"Warning!!-C:\\BBS can be written by others than the user the screener runs as-halting!\"; "}},
    {"config_written_by_others",
     [](fixture& f) {
       // The file is made ahead only to carry its mode. The case relies on write_config filling
       // this same file later with the mode unchanged.
       write_file(f.config_dir + "/VORKELT.CFG", "");
       ASSERT_EQ(0, chmod((f.config_dir + "/VORKELT.CFG").c_str(), 0666));
     },
     1,
     {"C:\\BBS\\VORKELT.CFG can be written by its group and everyone (mode 0666), so the screener refuses to run "
      "in C:\\BBS: \"Warning!!-C:\\BBS\\VORKELT.CFG can be written by others"}},
    {"planted_pin_of_another_user",
     [](fixture& f) {
       // Giving a file away needs root, and the expected text names uid 0 as the user of the run.
       // ASSERT_EQ returns from the lambda alone, not from the test that called it.
       write_file(f.root + "/BBS/VORKELT.PIN", "");
       ASSERT_EQ(0, chown((f.root + "/BBS/VORKELT.PIN").c_str(), 4321, 4321));
     },
     1,
     {"C:\\BBS\\VORKELT.PIN belongs to uid 4321, neither root nor this user (uid 0), so the screener refuses to "
      "run in C:\\BBS: \"Warning!!-C:\\BBS\\VORKELT.PIN belongs to another user than root or the one the "
      "screener runs as-halting!\"; "}},
    {"folder_above_written_by_others",
     [](fixture& f) { ASSERT_EQ(0, chmod(f.root.c_str(), 0777)); },
     1,
     {"C:\\ can be written by its group and everyone (mode 0777), so the screener refuses to run in C:\\BBS: "
      "\"Warning!!-C:\\ can be written by others than the user the screener runs as-halting!\"; whoever can change "
      "it could have the screener, run as root or as this user, act for them; take those write bits away (chmod "
      "go-w), or give this folder above the start directory the sticky bit (chmod +t)"}},
    {"folder_above_sticky", [](fixture& f) { ASSERT_EQ(0, chmod(f.root.c_str(), 01777)); }, 0, {}},
    {"config_not_found",
     [](fixture& f) { f.cwd = f.root + "/FILES"; },
     2,
     {"configuration VORKELT.CFG cannot be opened"}},
    {"given_the_directory",
     [](fixture& f) {
       // The start is the same as in the case before, which ends with code 2. Here the argument
       // names the directory that holds the configuration, and the run passes.
       f.cwd = f.root + "/FILES";
       f.args = {f.root + "/BBS"};
     },
     0,
     {}},
};

// The case name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores. The scratch directory is named after it as well.
INSTANTIATE_TEST_SUITE_P(Configurations, VorkeltCheck, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<check_case>& info) { return info.param.name; });

// What the target directory's owner and mode let the uploaders do, told
// as OK or WARN (the screener pins each upload while it works on it, so
// none of it fails the check).
TEST(VorkeltCheckTarget, OwnerAndStickyBitAreTold) {
  // Each case expects two lines, the owner's and then the mode's. The last one shows that they are
  // judged apart: a foreign owner is warned about while the sticky bit still earns an OK.
  struct {
    const char* name;
    unsigned mode;
    unsigned owner;
    std::vector<std::string> verdicts;  // the leads of the target's lines, in order
  } cases[] = {
      {"the operator's alone",
       0755,
       0,
       {"OK target directory C:\\UPLOAD is owned by root: ",
        "OK target directory C:\\UPLOAD can be written only by its owner, root (mode 0755): the uploads must come "
        "as that user"}},
      {"open without the sticky bit",
       0777,
       0,
       {"OK target directory C:\\UPLOAD is owned by root: ",
        "WARN target directory C:\\UPLOAD can be written by its group and everyone without the sticky bit (mode "
        "0777): any uploader may rename or delete another's upload"}},
      {"open to the group without the sticky bit",
       0775,
       0,
       {"OK target directory C:\\UPLOAD is owned by root: ",
        "WARN target directory C:\\UPLOAD can be written by its group without the sticky bit (mode 0775)"}},
      {"sticky and root's",
       01777,
       0,
       {"OK target directory C:\\UPLOAD is owned by root: ",
        "OK target directory C:\\UPLOAD can be written by its group and everyone with the sticky bit (mode "
        "1777): each uploader may rename or delete only their own uploads; with its owner, the safest"}},
      {"the uploaders' account's",
       01733,
       4321,
       {"WARN target directory C:\\UPLOAD is owned by uid 4321, neither root nor this user (uid 0): that account "
        "(an FTP daemon's upload account, say) may rename or delete anything there",
        "OK target directory C:\\UPLOAD can be written by its group and everyone with the sticky bit (mode 1733): "
        "each uploader may rename or delete only their own uploads, its owner any"}},
  };
  // Both the chown to uid 4321 and the expected "this user (uid 0)" depend on running as root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the target is given to another user";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = make_scratch_dir("check-target");
    fixture f = make_fixture(root);
    write_config(f, f.config_dir + "/VORKELT.CFG");
    ASSERT_EQ(0, chown((root + "/UPLOAD").c_str(), c.owner, c.owner));
    ASSERT_EQ(0, chmod((root + "/UPLOAD").c_str(), c.mode));
    child_options o;
    o.argv = {bin_path("vorkelt-check")};
    o.env = f.env;
    o.cwd = f.cwd;
    child_result r = run_child(o);
    // A warning leaves the exit code at 0, so this holds for the WARN cases too.
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    std::vector<std::string> told;
    // Collects the target's lines by verdict and leaves out the one that says the directory
    // exists. All the OK lines come before the WARN lines at this point, whatever order they were
    // printed in.
    for (const char* lead : {"OK target directory C:\\UPLOAD ", "WARN target directory C:\\UPLOAD "})
      for (const std::string& line : lines_starting(r.out, lead))
        if (line.find(" exists (") == std::string::npos) told.push_back(line);
    // Puts the lines back in printed order by their position in the output. In the last case the
    // WARN line was printed first but collected second.
    std::sort(told.begin(), told.end(),
              [&r](const std::string& a, const std::string& b) { return r.out.find(a) < r.out.find(b); });
    ASSERT_EQ(c.verdicts.size(), told.size()) << r.out;
    // Position 0 is required, so each expected text must open its line and not merely occur in it.
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(0u, told[i].find(c.verdicts[i])) << told[i];
    remove_tree(root);
  }
}

// The database line: shown with its date, and a warning (no failure) when
// it is older than VORKELT_MAX_DB_AGE_DAYS.
TEST(VorkeltCheckDatabase, AgeIsShownAndAStaleOneWarned) {
  // The same age of 9 days is used twice, once against the limit of 7 days and once against 14, so
  // only the setting can change the verdict.
  struct {
    const char* name;
    int age_days;
    std::vector<std::string> env;
    const char* verdict;  // the lead of the database line
    std::vector<std::string> said;
  } cases[] = {
      {"fresh", 0, {}, "OK SCAN database: unversioned (", {", 0 days old", "all "}},
      {"stale",
       9,
       {},
       "WARN SCAN database: unversioned (",
       {", 9 days old; WARNING: older than 7 days (VORKELT_MAX_DB_AGE_DAYS)", "checks passed, 1 warning"}},
      {"stale within a longer limit", 9, {"VORKELT_MAX_DB_AGE_DAYS=14"}, "OK SCAN database: ", {", 9 days old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = make_scratch_dir("check-database");
    fixture f = make_fixture(root);
    write_config(f, f.config_dir + "/VORKELT.CFG");
    // The extra minute keeps the age just past a whole number of days: 9 gives 9 days and 60
    // seconds, and 0 gives a file one minute old, still shown as 0 days.
    time_t when = std::time(nullptr) - c.age_days * 86400L - 60;
    for (const char* file : {"/db/test.hdb", "/db/test.ndb"}) {
      // Access and modification time are both set, on both signature files, so that neither file
      // leaves a newer date in the database.
      struct timespec times[2] = {{when, 0}, {when, 0}};
      utimensat(AT_FDCWD, (root + file).c_str(), times, 0);
    }
    child_options o;
    o.argv = {bin_path("vorkelt-check")};
    o.env = f.env;
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());
    o.cwd = f.cwd;
    child_result r = run_child(o);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    // The verdict must open exactly one line, while the other texts may stand anywhere, since the
    // count of warnings is in the closing line.
    EXPECT_EQ(1u, lines_starting(r.out, c.verdict).size()) << r.out;
    for (const std::string& text : c.said) EXPECT_NE(std::string::npos, r.out.find(text)) << r.out;
    remove_tree(root);
  }
}

// With clamd configured: a daemon whose settings would pass over-limit
// content as clean, or one that does not answer, is warned about, and the
// scans still pass with clamscan in its place.
TEST(VorkeltCheckClamd, SettingsThatPassContentAndASilentDaemonAreWarned) {
  // The alerts text goes into the daemon's configuration as it stands, so each setting in it needs
  // its own line end.
  struct {
    const char* name;
    const char* alerts;
    const char* warned;  // the cause in SCAN's line
    const char* database_tail;
  } cases[] = {
      {"no alert on limits", "AlertEncrypted yes\n",
       "SCAN: clamd passes content over its limits as clean (AlertExceedsMax is not yes in ",
       ", scanned by clamscan: clamd passes content over its limits as clean"},
      {"no daemon", "AlertExceedsMax yes\nAlertEncrypted yes\n",
       "SCAN: clamd does not answer (Could not connect to clamd on LocalSocket ",
       ", scanned by clamscan: clamd does not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = make_scratch_dir("check-clamd");
    fixture f = make_fixture(root);
    write_config(f, f.config_dir + "/VORKELT.CFG");
    std::string conf = root + "/clamd.conf";
    // Nothing listens on this socket in either case. The first still has to name the missing
    // setting as its cause, and only the second, with both alerts on, has to name the silent
    // daemon.
    write_file(conf, "LocalSocket " + root + "/none.sock\nDatabaseDirectory " + root + "/db\n" + c.alerts);
    child_options o;
    o.argv = {bin_path("vorkelt-check")};
    o.env = f.env;
    o.env.push_back("VORKELT_CLAMD_CONF=" + conf);
    o.cwd = f.cwd;
    child_result r = run_child(o);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    std::vector<std::string> warned = lines_starting(r.out, std::string("WARN ") + c.warned);
    ASSERT_EQ(1u, warned.size()) << r.out;
    const std::string tail = "; clamscan is used";
    // The subtraction cannot wrap, because the line already matched a lead that is longer than
    // this tail.
    EXPECT_EQ(tail, warned[0].substr(warned[0].size() - tail.size())) << warned[0];
    // The scan must succeed through clamscan in spite of the warning, both on the clean file and
    // on the alarm.
    EXPECT_EQ(1u, lines_starting(r.out, "OK SCAN passes a clean file and raises its alarm").size()) << r.out;
    std::vector<std::string> database = lines_starting(r.out, "OK SCAN database: ");
    ASSERT_EQ(1u, database.size()) << r.out;
    EXPECT_NE(std::string::npos, database[0].find(c.database_tail)) << database[0];
    EXPECT_NE(std::string::npos, r.out.find("checks passed, 1 warning")) << r.out;
    remove_tree(root);
  }
}

// A large disk: DOS counts at most 2,147,483,647 free bytes, and the host's
// own figure stands beside it.
TEST(VorkeltCheckFreeSpace, TheHostFigureStandsBesideTheDosOne) {
  // Takes the two figures out of the destination line by the fixed words around them, then holds
  // the DOS figure to its limit.
  std::string root = make_scratch_dir("check-free-space");
  fixture f = make_fixture(root);
  write_config(f, f.config_dir + "/VORKELT.CFG");
  child_options o;
  o.argv = {bin_path("vorkelt-check")};
  o.env = f.env;
  o.cwd = f.cwd;
  child_result r = run_child(o);
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  std::vector<std::string> lines = lines_starting(r.out, "OK destination directory ");
  ASSERT_EQ(1u, lines.size()) << r.out;
  const std::string line = lines[0];
  // The line reads "... has A free bytes as DOS counts them, B on the host file system (1,500,000
  // needed)", and A and B are what stands between these texts.
  const std::string dos_lead = " has ", dos_end = " free bytes as DOS counts them, ",
                    host_end = " on the host file system (1,500,000 needed)";
  size_t dos_at = line.find(dos_lead), dos_to = line.find(dos_end);
  ASSERT_NE(std::string::npos, dos_at) << line;
  ASSERT_NE(std::string::npos, dos_to) << line;
  // The closing text has to end the line exactly, because the length of B is worked out from the
  // end of the line.
  ASSERT_EQ(line.size() - host_end.size(), line.rfind(host_end)) << line;
  const std::string dos_text = line.substr(dos_at + dos_lead.size(), dos_to - dos_at - dos_lead.size());
  const std::string host_text =
      line.substr(dos_to + dos_end.size(), line.size() - host_end.size() - dos_to - dos_end.size());
  // Removes the commas, so "1,500,000" becomes 1500000, and reports any other character that is
  // not a digit before converting.
  auto number = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789")) << text;
    return std::stoull(text);
  };
  unsigned long long dos = number(dos_text), host = number(host_text);
  // Above the limit of 2^31 - 1 the DOS figure must be exactly that limit. On a smaller disk only
  // the upper bound is asked for, not that the two figures agree.
  if (host > 2147483647ULL)
    EXPECT_EQ(2147483647ULL, dos) << lines[0];
  else
    EXPECT_LE(dos, 2147483647ULL) << lines[0];
  remove_tree(root);
}

}  // namespace
