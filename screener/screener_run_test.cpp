#include "screener/screener_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screener/prepare_comment_files.h"
#include "screener/run_test_drive.h"
#include "screener/screener_state.h"
#include "screener/start_guard.h"

using namespace test_support;

namespace {

// The files that a completed run deletes by name from its start directory: two comment files and
// the two response files that refer to them.
const char* const temporary_files[] = {"MAINCMNT.$$$", "ARJCMT.$$$", "ARJRSP.&&&", "PAKRSP.&&&"};

TEST(write_response_files, lines_name_the_comment_files_in_start_dir) {
  struct case_row {
    const char* start_dir;
    const char* arj_line;
    const char* pak_line;
  } rows[] = {
      // At a root start_dir ends in "\" and the lines keep both backslashes.
      {"C:\\", "!C:\\\\ARJCMT.$$$\r\n", "@C:\\\\MAINCMNT.$$$\r\n"},
      {"C:\\BBS", "!C:\\BBS\\ARJCMT.$$$\r\n", "@C:\\BBS\\MAINCMNT.$$$\r\n"},
      {"D:\\BBS\\FILES", "!D:\\BBS\\FILES\\ARJCMT.$$$\r\n", "@D:\\BBS\\FILES\\MAINCMNT.$$$\r\n"},
  };
  for (const auto& row : rows) {
    // Leftovers of a stopped run, longer than the new lines, are replaced.
    write_file(drive_c() + "/ARJRSP.&&&", std::string(200, 'o') + "\r\n");
    write_file(drive_c() + "/PAKRSP.&&&", std::string(200, 'o') + "\r\n");
    // Only the text depends on start_dir. The files land in C's root for all three rows, even for
    // the one on drive D, because they are created in the current directory.
    start_dir.assign(row.start_dir);
    write_response_files();
    EXPECT_EQ(row.arj_line, read_file(drive_c() + "/ARJRSP.&&&")) << row.start_dir;
    EXPECT_EQ(row.pak_line, read_file(drive_c() + "/PAKRSP.&&&")) << row.start_dir;
  }
}

TEST(write_response_files, read_only_response_file_is_an_io_failure_stop) {
  // Each file is made read-only in turn, so a failure to create the second one is caught as well
  // as the first.
  for (const char* name : {"ARJRSP.&&&", "PAKRSP.&&&"}) {
    write_file(drive_c() + "/" + name, "kept\r\n");
    ASSERT_EQ(0, chmod((drive_c() + "/" + name).c_str(), 0444));
    start_dir.assign("C:\\");
    // The stop ends the process with the DOS error as its exit code, and 5 is access denied.
    EXPECT_EXIT(write_response_files(), ::testing::ExitedWithCode(5), "") << name;
    // The file is made writable and removed again, or it would block the next name and later
    // tests.
    ASSERT_EQ(0, chmod((drive_c() + "/" + name).c_str(), 0644));
    unlink((drive_c() + "/" + name).c_str());
  }
}

// A drive with an empty target directory and a full configuration in
// C:\<start> (the drive root when start is empty).
struct screening_drive : child_drive {
  std::string start;
  std::vector<std::string> values;
  screening_drive(const std::string& tag, const std::string& start_subdir) : child_drive(tag), start(start_subdir) {
    // Every outside program fails at once: archives are listed and
    // processed, and none is moved.
    const std::string tool = "C:\\TOOLS\\FALSE";
    // A value's position is its slot number, which lets a test replace one through
    // values[slot::pak_path]. config_text turns an empty value into an empty line, so the values
    // after it keep their places.
    values = {"C:\\UPLOAD", "WORK", "SPARES", tool,          tool, " *.com *.exe *.ovr", " /NOMEM",         tool,
              tool,         " e",   tool,     "C:\\LOG.TXT", tool, "C:\\DEST",           "C:\\COMMENT.TXT", ""};
    write_file(at("TOOLS/FALSE"), read_file("/bin/false"));
    chmod(at("TOOLS/FALSE").c_str(), 0755);
    mkdir(at("UPLOAD").c_str(), 0755);
    mkdir(at("DEST").c_str(), 0755);
    write_file(at("COMMENT.TXT"), "Screened.\r\n");
  }
  std::string in_start(const std::string& name) const { return start.empty() ? at(name) : at(start + "/" + name); }
  // Kept out of the constructor so that a test can change the values first; a change made after
  // this call does not reach the screener.
  void write_config() const { write_file(in_start("VORKELT.CFG"), config_text(values)); }
  child_options screener() const { return options({screener_program()}, start); }
};

bool screener_built() { return access(screener_program().c_str(), X_OK) == 0; }

TEST(screener_run, empty_target_completes_and_removes_its_temporary_files) {
  if (!screener_built()) GTEST_SKIP() << "vorkelt not built (archive batch missing)";
  // Both a drive root and a subdirectory are tried, because paths are joined differently when
  // start_dir already ends in a backslash.
  for (const char* start : {"", "BBS"}) {
    screening_drive drive("run-empty", start);
    drive.write_config();
    // Files of a stopped run must neither block the new one nor outlive it.
    for (const char* name : temporary_files) write_file(drive.in_start(name), "left by a stopped run\r\n");
    child_result r = run_child(drive.screener());
    EXPECT_EQ(0, r.exit_code) << start << "\n" << r.out << r.err;
    // Position 0 means that nothing is printed before the title, its 17 leading spaces included.
    EXPECT_EQ(0u, without_cr(r.out).find(std::string(17, ' ') + "vorkelt archive screener 1.0\n\n")) << r.out;
    for (const char* name : temporary_files) EXPECT_FALSE(path_exists(drive.in_start(name))) << start << " " << name;
    // The clean-up must spare the operator's own files, the configuration and the comment source.
    EXPECT_TRUE(path_exists(drive.in_start("VORKELT.CFG")));
    EXPECT_EQ("Screened.\r\n", read_file(drive.at("COMMENT.TXT")));
  }
}

TEST(screener_run, missing_comment_file_stops_before_any_file_is_made) {
  if (!screener_built()) GTEST_SKIP() << "vorkelt not built (archive batch missing)";
  screening_drive drive("run-no-comment", "");
  // The constructor has just made this file; the configuration still names it.
  unlink(drive.at("COMMENT.TXT").c_str());
  drive.write_config();
  child_result r = run_child(drive.screener());
  // This stop also ends with exit code 0, so the console message is what tells it from a completed
  // run. The temporary files are absent because the stop comes before they are made.
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, without_cr(r.out).find(std::string(comment_missing_message) + "\n")) << r.out;
  for (const char* name : temporary_files) EXPECT_FALSE(path_exists(drive.at(name))) << name;
}

TEST(screener_run, batches_run_in_order_past_their_skip_flags) {
  if (!screener_built()) GTEST_SKIP() << "vorkelt not built (archive batch missing)";
  struct case_row {
    const char* name;
    bool lha, pak, arj;
    std::vector<std::string> order;
  } rows[] = {
      {"every archiver", true, true, true, {"ZIP", "LZH", "ARC", "PAK", "ARJ", "SDN"}},
      {"no pak", true, false, true, {"ZIP", "LZH", "ARJ"}},
      {"no lha, no arj", false, true, false, {"ZIP", "ARC", "PAK", "SDN"}},
      {"only zip", false, false, false, {"ZIP"}},
  };
  for (const auto& row : rows) {
    screening_drive drive("run-order", "");
    if (!row.lha) drive.values[slot::lha_path] = "";
    if (!row.pak) drive.values[slot::pak_path] = "";
    if (!row.arj) drive.values[slot::arj_path] = "";
    drive.write_config();
    // Not archives at all and no archivers: each fails its test and stays.
    for (const char* ext : {"ZIP", "LZH", "ARC", "PAK", "ARJ", "SDN"})
      write_file(drive.at(std::string("UPLOAD/X.") + ext), "not an archive");
    child_result r = run_child(drive.screener());
    EXPECT_EQ(0, r.exit_code) << row.name << "\n" << r.out << r.err;
    std::vector<std::string> seen;
    const std::string lead = "Proceeding to X.";
    for (size_t at = r.out.find(lead); at != std::string::npos; at = r.out.find(lead, at + 1))
      seen.push_back(r.out.substr(at + lead.size(), 3));
    EXPECT_EQ(row.order, seen) << row.name << "\n" << r.out;
    for (const char* name : temporary_files) EXPECT_FALSE(path_exists(drive.at(name))) << row.name << " " << name;
    for (const std::string& ext : row.order)
      EXPECT_TRUE(path_exists(drive.at("UPLOAD/X." + ext))) << row.name << " " << ext;
    // The batches' private folders are gone, and by the run's end so is
    // their record: nothing is left for the next run to take for its own.
    EXPECT_FALSE(path_exists(drive.at("VORKELT.PIN"))) << row.name;
    for (const std::string& name : list_folder(drive.at("UPLOAD")))
      EXPECT_NE(0u, name.rfind(".vorkelt-", 0)) << row.name << " " << name;
  }
}

// The extraction of the one waiting archive takes ARJCMT.$$$ away: the final
// deletions stop at it, and the response files behind it stay for
// inspection.
TEST(screener_run, temporary_file_gone_before_the_end_is_an_io_failure_stop) {
  if (!screener_built()) GTEST_SKIP() << "vorkelt not built (archive batch missing)";
  struct case_row {
    const char* start;
    const char* arj_line;
    const char* pak_line;
  } rows[] = {
      {"", "!C:\\\\ARJCMT.$$$\r\n", "@C:\\\\MAINCMNT.$$$\r\n"},
      {"BBS", "!C:\\BBS\\ARJCMT.$$$\r\n", "@C:\\BBS\\MAINCMNT.$$$\r\n"},
  };
  for (const auto& row : rows) {
    screening_drive drive("run-gone", row.start);
    write_file(drive.at("TOOLS/PROBE"), read_file(probe_program()));
    ASSERT_EQ(0, chmod(drive.at("TOOLS/PROBE").c_str(), 0755));
    // Only this slot names the probe; the other tools still fail without touching anything. With
    // RUN_PROBE_DELETE set, the probe deletes the file and fails whatever arguments it gets.
    drive.values[slot::pkunzip_path] = "C:\\TOOLS\\PROBE";
    drive.write_config();
    write_file(drive.at("UPLOAD/X.ZIP"), "not an archive");
    child_options o = drive.screener();
    // The variable is set for the screener and reaches the probe by inheritance. It holds a host
    // path, since the probe unlinks it directly.
    o.env.push_back("RUN_PROBE_DELETE=" + drive.in_start("ARJCMT.$$$"));
    child_result r = run_child(o);
    // DOS error 2, file not found, appears both as the exit code and as the 002 in the message.
    EXPECT_EQ(2, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Proceeding to X.ZIP")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Runtime error 002 at ")) << r.out;
    // MAINCMNT.$$$ is deleted before ARJCMT.$$$, so it is already gone when the run stops, while
    // both response files come later and survive.
    EXPECT_FALSE(path_exists(drive.in_start("MAINCMNT.$$$")));
    EXPECT_EQ(row.arj_line, read_file(drive.in_start("ARJRSP.&&&"))) << row.start;
    EXPECT_EQ(row.pak_line, read_file(drive.in_start("PAKRSP.&&&"))) << row.start;
  }
}

// Every name under root with its owner, mode and a digest of its content
// (a link's target), for "nothing was touched".
std::string tree_listing(const std::string& root) {
  std::string listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    listing += path.substr(root.size()) + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) listing += std::to_string(std::hash<std::string>{}(read_file(path)));
    if (S_ISLNK(st.st_mode)) listing += std::filesystem::read_symlink(path).string();
    listing += "\n";
  }
  return listing;
}

// What a stopped run's record makes the recovery do, as root: empty the
// hidden files out of the folder it names and move the rest out. Here it
// names C:\PRIVATE, a root-owned 0700 folder that is no screener's.
void plant_pin_record(const screening_drive& drive) {
  mkdir(drive.at("PRIVATE").c_str(), 0700);
  write_file(drive.at("PRIVATE/.KEY"), "hidden");
  write_file(drive.at("PRIVATE/SECRET.TXT"), "secret");
  struct stat st;
  ASSERT_EQ(0, stat(drive.at("PRIVATE").c_str(), &st));
  write_file(drive.in_start("VORKELT.PIN"), "vorkelt pinned uploads 1\n" + drive.root + "\nPRIVATE\n" +
                                                std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n");
}

void set_mode(const std::string& path, unsigned mode) { ASSERT_EQ(0, chmod(path.c_str(), mode)) << path; }
void give_away(const std::string& path) { ASSERT_EQ(0, lchown(path.c_str(), 4321, 4321)) << path; }

// A start directory, a folder above it, the configuration or a state file
// that someone besides root and the screener's user can change: the run
// refuses with one line naming the place, exit status 0, before it takes
// its lock or acts on the planted record.
TEST(screener_run, refuses_a_start_place_others_can_change) {
  if (!screener_built()) GTEST_SKIP() << "vorkelt not built (archive batch missing)";
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the places are given to another user";
  struct case_row {
    const char* name;
    std::function<void(const screening_drive&)> expose;
    const char* place;
    bool owned_by_another;
  } rows[] = {
      {"start directory open to all", [](const screening_drive& d) { set_mode(d.at("BBS"), 0777); }, "C:\\BBS", false},
      {"start directory open to its group", [](const screening_drive& d) { set_mode(d.at("BBS"), 0770); }, "C:\\BBS",
       false},
      // Sticky or not, anyone could make a file under a missing state file's name.
      {"start directory sticky and open to all", [](const screening_drive& d) { set_mode(d.at("BBS"), 01777); },
       "C:\\BBS", false},
      {"start directory of another user", [](const screening_drive& d) { give_away(d.at("BBS")); }, "C:\\BBS", true},
      {"folder above open to all", [](const screening_drive& d) { set_mode(d.root, 0777); }, "C:\\", false},
      {"folder above of another user", [](const screening_drive& d) { give_away(d.root); }, "C:\\", true},
      {"configuration open to all", [](const screening_drive& d) { set_mode(d.in_start("VORKELT.CFG"), 0666); },
       "C:\\BBS\\VORKELT.CFG", false},
      {"configuration of another user", [](const screening_drive& d) { give_away(d.in_start("VORKELT.CFG")); },
       "C:\\BBS\\VORKELT.CFG", true},
      // Judged where the link leads.
      {"configuration a link to a file open to all",
       [](const screening_drive& d) {
         ASSERT_EQ(0, rename(d.in_start("VORKELT.CFG").c_str(), d.at("SHARED.CFG").c_str()));
         ASSERT_EQ(0, symlink("../SHARED.CFG", d.in_start("VORKELT.CFG").c_str()));
         set_mode(d.at("SHARED.CFG"), 0666);
       },
       "C:\\SHARED.CFG", false},
      {"planted record open to all", [](const screening_drive& d) { set_mode(d.in_start("VORKELT.PIN"), 0666); },
       "C:\\BBS\\VORKELT.PIN", false},
      {"planted record of another user", [](const screening_drive& d) { give_away(d.in_start("VORKELT.PIN")); },
       "C:\\BBS\\VORKELT.PIN", true},
      {"run lock of another user",
       [](const screening_drive& d) {
         write_file(d.in_start("VORKELT.LCK"), "");
         give_away(d.in_start("VORKELT.LCK"));
       },
       "C:\\BBS\\VORKELT.LCK", true},
      {"record open to its group",
       [](const screening_drive& d) {
         write_file(d.in_start("VORKELT.PIN"), "vorkelt pinned uploads 2\n");
         set_mode(d.in_start("VORKELT.PIN"), 0660);
       },
       "C:\\BBS\\VORKELT.PIN", false},
      {"held uploads of another user",
       [](const screening_drive& d) {
         write_file(d.in_start("VORKELT.HLD"), "");
         give_away(d.in_start("VORKELT.HLD"));
       },
       "C:\\BBS\\VORKELT.HLD", true},
      {"reason file open to all",
       [](const screening_drive& d) {
         write_file(d.in_start("VORKELT.WHY"), "");
         set_mode(d.in_start("VORKELT.WHY"), 0666);
       },
       "C:\\BBS\\VORKELT.WHY", false},
      // Rewritten in place by the run: one planted by another user is refused.
      {"leftover comment of another user",
       [](const screening_drive& d) {
         write_file(d.in_start("MAINCMNT.$$$"), "");
         give_away(d.in_start("MAINCMNT.$$$"));
       },
       "C:\\BBS\\MAINCMNT.$$$", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    screening_drive drive("run-exposed", "BBS");
    drive.write_config();
    write_file(drive.at("UPLOAD/WAITING.ZIP"), "not an archive");
    write_file(drive.at("LOG.TXT"), "old entry\r\n");
    plant_pin_record(drive);
    row.expose(drive);
    const std::string before = tree_listing(drive.root);
    child_result r = run_child(drive.screener());
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(std::string(exposure_lead) + row.place +
                  (row.owned_by_another ? owned_by_another_text : written_by_others_text) + "\n",
              without_cr(r.out));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(before, tree_listing(drive.root)) << "the refused run changed the drive";
  }
}

// What the rule lets pass runs as usual: above the start directory a
// folder open to all with the sticky bit (as /tmp, above every test's
// drive), where nobody else may rename what is root's or the screener's
// user's; and the run's own temporary files, however loose the umask of
// the stopped run that left them.
TEST(screener_run, places_the_rule_lets_pass_run_as_usual) {
  if (!screener_built()) GTEST_SKIP() << "vorkelt not built (archive batch missing)";
  struct case_row {
    const char* name;
    std::function<void(const screening_drive&)> change;
  } rows[] = {
      {"sticky folder above open to all", [](const screening_drive& d) { set_mode(d.root, 01777); }},
      {"own leftovers open to the group",
       [](const screening_drive& d) {
         for (const char* name : temporary_files) {
           write_file(d.in_start(name), "left by a stopped run\r\n");
           set_mode(d.in_start(name), 0664);
         }
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    screening_drive drive("run-trusted", "BBS");
    drive.write_config();
    row.change(drive);
    child_result r = run_child(drive.screener());
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(0u, without_cr(r.out).find(std::string(17, ' ') + "vorkelt archive screener 1.0\n\n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(exposure_lead)) << r.out;
    EXPECT_TRUE(path_exists(drive.in_start("VORKELT.LCK")));
    for (const char* name : temporary_files) EXPECT_FALSE(path_exists(drive.in_start(name))) << name;
  }
}

}  // namespace
