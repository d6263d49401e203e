// The screener run end to end: the built vorkelt in a scratch drive, fake
// archivers and SCAN (fake_tool) under their DOS names, the real command
// interpreter stand-in as COMSPEC.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

using namespace test_support;

namespace {

const std::string rule_under(71, '_');
const std::string rule_star(71, '*');
const char faked_time[] = "1991-03-05 09:07:00";
const char faked_stamp[] = "Tue  05-Mar 1991 09:07";
const char question[] = "Do you want to abort operation and return to system? [y/n]";

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

std::string from(const std::string& text, const std::string& start) {
  size_t p = text.find(start);
  return p == std::string::npos ? "<" + start + " not found in>\n" + text : text.substr(p);
}

bool faketime_works() {
  child_options o;
  o.argv = {"faketime", faked_time, "date", "+%Y"};
  child_result r = run_child(o);
  return r.exit_code == 0 && r.out == "1991\n";
}

class screener_drive : public ::testing::Test {
 protected:
  std::string base, root;
  std::map<int, std::string> values;

  void SetUp() override {
    base = make_scratch_dir("batch-run");
    root = base + "/c";
    for (const char* dir : {"", "/TOOLS", "/BBS", "/UPLOAD", "/PUB"}) mkdir((root + dir).c_str(), 0755);
    for (const char* name : {"PKUNZIP.EXE", "PKZIP.EXE", "LHA.EXE", "PAK.EXE", "ARJ.EXE", "SCAN.EXE"})
      install(bin_path("test-tools/fake_tool"), "/TOOLS/" + std::string(name));
    install(bin_path("vorkelt-command"), "/TOOLS/COMMAND.COM");
    write_file(root + "/BBS/COMMENT.TXT", "Screened by vorkelt\r\nNo viruses found\r\n");
    values = {{0, "C:\\UPLOAD"},           {1, "WORK"},
              {2, "SPARES"},               {3, "C:\\TOOLS\\SCAN.EXE"},
              {4, "C:\\TOOLS\\PKUNZIP.EXE"}, {5, " *.com *.exe *.ovr"},
              {6, " /NOMEM"},              {7, "C:\\TOOLS\\LHA.EXE"},
              {8, "C:\\TOOLS\\PAK.EXE"},     {9, " e"},
              {10, "C:\\TOOLS\\ARJ.EXE"},    {11, "C:\\BBS\\TEST.LOG"},
              {12, "C:\\TOOLS\\PKZIP.EXE"},  {13, "C:\\PUB"},
              {14, "C:\\BBS\\COMMENT.TXT"}};
  }
  void TearDown() override { remove_tree(base); }

  void install(const std::string& from_path, const std::string& to) {
    std::string bytes = read_file(from_path);
    ASSERT_FALSE(bytes.empty()) << "missing " << from_path;
    write_file(root + to, bytes);
    chmod((root + to).c_str(), 0755);
  }
  void table(const std::string& rows) {
    write_file(root + "/TOOLS/FAKE.TAB", "workdir " + root + "/UPLOAD/WORK\n" + rows);
  }
  void upload(const std::string& name) { write_file(root + "/UPLOAD/" + name, "archive " + name); }
  std::string fake_log() { return read_file(root + "/TOOLS/FAKE.LOG"); }
  std::string host(const std::string& path) { return read_file(root + path); }
  bool exists(const std::string& path) { return path_exists(root + path); }

  void write_config() {
    std::string cfg;
    for (int slot = 0; slot < 16; ++slot) {
      auto it = values.find(slot);
      if (it != values.end() && !it->second.empty()) cfg += it->second + ";";
      cfg += "\r\n";
    }
    write_file(root + "/BBS/VORKELT.CFG", cfg);
  }

  child_options options(bool with_faketime) {
    write_config();
    child_options o;
    if (with_faketime) o.argv = {"faketime", faked_time};
    o.argv.push_back(bin_path("vorkelt"));
    o.cwd = root + "/BBS";
    o.env = {"VORKELT_DRIVES=C=" + root, "COMSPEC=C:\\TOOLS\\COMMAND.COM",
             // libfaketime is preloaded ahead of the sanitizer runtime.
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    o.timeout_seconds = 60;
    return o;
  }
  child_result run(const std::string& typed = "", bool with_faketime = false) {
    child_options o = options(with_faketime);
    if (!typed.empty()) {
      o.stdin_null = false;
      o.stdin_data = typed;
    }
    return run_child(o);
  }
};

std::string entry(const std::string& stamp, const std::string& name, const std::string& report_lines, bool scan,
                  bool virus, bool recommented, bool moved, const std::string& held = "") {
  std::string e = stamp + "\r\nArchiver Testing Results for " + name + "\r\n" + report_lines + rule_under + "\r\n";
  e += scan ? "SCAN--WAS--invoked:\r\n" : "SCAN--WAS NOT--invoked:\r\n";
  e += virus ? "WARNING!!-Scan exit code indicates possible viral presence or activity!\r\n"
             : "SCAN check shows no viri in archive/No viri vectors/executables in archive.\r\n";
  e += recommented ? name + " recommented from/with C:\\BBS\\COMMENT.TXT\r\n"
                   : name + " NOT recommented-incompatible archive or recommenting suppressed\r\n";
  e += moved ? "File " + name + " moved to DIR C:\\PUB\r\n"
             : "Warning!-file " + name + " NOT MOVED -testing suppressed / archive error!\r\n";
  if (!held.empty()) e += "Held: " + held + "\r\n";
  return e + rule_star + "\r\n" + rule_star + "\r\n";
}

TEST_F(screener_drive, screens_every_type_and_moves_only_what_passed) {
  bool faked = faketime_works();
  for (const char* name : {"GOOD.ZIP", "VIRUS.ZIP", "DAMAGED.LZH", "SIGTEST.ARC", "SCANKILL.PAK", "CLEAN.ARJ",
                           "NOEXE.ARJ", "CLEAN.SDN"})
    upload(name);
  table(
      "PKUNZIP.EXE GOOD.ZIP with=-t report=Archive:  GOOD.ZIP\\r\\n    testing: A.EXE   OK\\r\\n\\r\\nNo errors.\\r\\n\n"
      "PKUNZIP.EXE GOOD.ZIP with=*.exe members=A.EXE\n"
      "PKUNZIP.EXE VIRUS.ZIP with=*.exe members=EICAR.COM\n"
      "SCAN.EXE VIRUS.ZIP exit=1\n"
      "LHA.EXE DAMAGED.LZH with=t exit=1 report=DAMAGED.LZH  - bad CRC\\r\\n\n"
      "LHA.EXE DAMAGED.LZH with=e members=B.EXE\n"
      "PAK.EXE SIGTEST.ARC with=t signal=9 report=SIGTEST.ARC ok\\r\\n\n"
      "PAK.EXE SCANKILL.PAK with=e members=C.EXE\n"
      "SCAN.EXE SCANKILL.PAK signal=2\n"
      "ARJ.EXE CLEAN.ARJ with=e members=D.EXE\n"
      "ARJ.EXE NOEXE.ARJ with=e exit=11\n"
      "ARJ.EXE * with=t report=Testing  OK\\r\\n\n"
      "PAK.EXE CLEAN.SDN with=e members=E.EXE\n");

  child_result r = run("", faked);
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;

  EXPECT_EQ(
      "1GOOD.ZIP\n2VIRUS.ZIP\n"
      "Proceeding to GOOD.ZIP\n"
      // Once per run, before its first scan: a fake SCAN names no database.
      "SCAN database: C:\\TOOLS\\SCAN.EXE tells no database version (it does not answer /DATABASE)\n"
      "Testing archive-GOOD.ZIP*******Writing-GOOD.@@@\n"
      "Now Recommenting GOOD.ZIP\n"
      "Writing logfile entry for GOOD.ZIP\n"
      "Moving GOOD.ZIP to Directory C:\\PUB\n"
      "Deleting:C:\\UPLOAD\\WORK\\A.EXE\n"
      "Proceeding to VIRUS.ZIP\n"
      "Testing archive-VIRUS.ZIP*******Writing-VIRUS.@@@\n"
      "Now Recommenting VIRUS.ZIP\n"
      "Writing logfile entry for VIRUS.ZIP\n"
      "Deleting:C:\\UPLOAD\\WORK\\EICAR.COM\n"
      "1DAMAGED.LZH\n"
      "Proceeding to DAMAGED.LZH\n"
      "Testing archive-DAMAGED.LZH*******Writing-DAMAGED.@@@\n"
      "Writing logfile entry for DAMAGED.LZH\n"
      "Deleting:C:\\UPLOAD\\WORK\\B.EXE\n"
      "1SIGTEST.ARC\n"
      "Proceeding to SIGTEST.ARC\n"
      "Testing archive-SIGTEST.ARC*******Writing-SIGTEST.@@@\n"
      "Now Recommenting SIGTEST.ARC\n"
      "Writing logfile entry for SIGTEST.ARC\n"
      "Moving SIGTEST.ARC to Directory C:\\PUB\n"
      "1SCANKILL.PAK\n"
      "Proceeding to SCANKILL.PAK\n"
      "Testing archive-SCANKILL.PAK*******Writing-SCANKILL.@@@\n"
      "Now Recommenting SCANKILL.PAK\n"
      "Writing logfile entry for SCANKILL.PAK\n"
      "Deleting:C:\\UPLOAD\\WORK\\C.EXE\n"
      "1CLEAN.ARJ\n2NOEXE.ARJ\n"
      "Proceeding to CLEAN.ARJ\n"
      "Testing archive-CLEAN.ARJ*******Writing-CLEAN.@@@\n"
      "Now Recommenting CLEAN.ARJ\n"
      "Writing logfile entry for CLEAN.ARJ\n"
      "Moving CLEAN.ARJ to Directory C:\\PUB\n"
      "Deleting:C:\\UPLOAD\\WORK\\D.EXE\n"
      "Proceeding to NOEXE.ARJ\n"
      "Testing archive-NOEXE.ARJ*******Writing-NOEXE.@@@\n"
      "Now Recommenting NOEXE.ARJ\n"
      "Writing logfile entry for NOEXE.ARJ\n"
      "Moving NOEXE.ARJ to Directory C:\\PUB\n"
      "1CLEAN.SDN\n"
      "Proceeding to CLEAN.SDN\n"
      "Testing archive-CLEAN.SDN*******Writing-CLEAN.@@@\n"
      "Writing logfile entry for CLEAN.SDN\n"
      "Moving CLEAN.SDN to Directory C:\\PUB\n"
      "Deleting:C:\\UPLOAD\\WORK\\E.EXE\n",
      from(r.out, "1GOOD.ZIP"));

  const std::string main_comment = "Screened by vorkelt\\r\\nNo viruses found\\r\\n";
  EXPECT_EQ(
      "PKUNZIP.EXE GOOD.ZIP *.com *.exe *.ovr C:\\UPLOAD\\WORK\n"
      "SCAN.EXE /DATABASE\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "PKUNZIP.EXE -t C:\\UPLOAD\\GOOD.ZIP\n"
      "PKZIP.EXE -z C:\\UPLOAD\\GOOD.ZIP\n"
      "  stdin=" + main_comment + "\n"
      "PKUNZIP.EXE VIRUS.ZIP *.com *.exe *.ovr C:\\UPLOAD\\WORK\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "PKUNZIP.EXE -t C:\\UPLOAD\\VIRUS.ZIP\n"
      "PKZIP.EXE -z C:\\UPLOAD\\VIRUS.ZIP\n"
      "  stdin=" + main_comment + "\n"
      "LHA.EXE e /o C:\\UPLOAD\\DAMAGED.LZH \\UPLOAD\\WORK\\ *.*\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "LHA.EXE t /o /l C:\\UPLOAD\\DAMAGED.LZH\n"
      "PAK.EXE e SIGTEST.ARC \\UPLOAD\\WORK\\ *.com *.exe *.ovr\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "PAK.EXE t SIGTEST.ARC\n"
      "PAK.EXE h C:\\UPLOAD\\SIGTEST.ARC\n"
      "  stdin=@C:\\BBS\\MAINCMNT.$$$\\r\\n\n"
      "PAK.EXE e SCANKILL.PAK \\UPLOAD\\WORK\\ *.com *.exe *.ovr\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "PAK.EXE t SCANKILL.PAK\n"
      "PAK.EXE h C:\\UPLOAD\\SCANKILL.PAK\n"
      "  stdin=@C:\\BBS\\MAINCMNT.$$$\\r\\n\n"
      "ARJ.EXE e C:\\UPLOAD\\CLEAN.ARJ \\UPLOAD\\WORK\\ *.com *.exe *.ovr\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "ARJ.EXE t C:\\UPLOAD\\CLEAN.ARJ\n"
      "ARJ.EXE c C:\\UPLOAD\\CLEAN.ARJ\n"
      "  stdin=!C:\\BBS\\ARJCMT.$$$\\r\\n\n"
      "ARJ.EXE e C:\\UPLOAD\\NOEXE.ARJ \\UPLOAD\\WORK\\ *.com *.exe *.ovr\n"
      "ARJ.EXE t C:\\UPLOAD\\NOEXE.ARJ\n"
      "ARJ.EXE c C:\\UPLOAD\\NOEXE.ARJ\n"
      "  stdin=!C:\\BBS\\ARJCMT.$$$\\r\\n\n"
      "PAK.EXE e CLEAN.SDN \\UPLOAD\\WORK\\ *.com *.exe *.ovr\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "PAK.EXE t CLEAN.SDN\n",
      fake_log());

  std::string log = host("/BBS/TEST.LOG");
  std::string stamp = faked_stamp;
  if (!faked) {
    // Without a fixed clock, compare everything but the timestamps.
    std::printf("[ NOTE     ] faketime does not work here; log timestamps are not compared\n");
    std::string normal;
    size_t p = 0;
    while (p < log.size()) {
      size_t end = log.find("\r\n", p);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(p, end - p);
      bool is_stamp = line.size() == 22 && line[3] == ' ' && line[4] == ' ' && line[7] == '-' && line[19] == ':';
      normal += (is_stamp ? stamp : line) + "\r\n";
      p = end + 2;
    }
    log = normal;
  }
  EXPECT_EQ(entry(stamp, "GOOD.ZIP", "Archive:  GOOD.ZIP\r\n    testing: A.EXE   OK\r\nNo errors.\r\n", true, false,
                  true, true) +
                entry(stamp, "VIRUS.ZIP", "", true, true, true, false, "SCAN found a virus") +
                entry(stamp, "DAMAGED.LZH", "DAMAGED.LZH  - bad CRC\r\n", true, false, false, false,
                      "the archive failed its test (exit code 1)") +
                entry(stamp, "SIGTEST.ARC", "SIGTEST.ARC ok\r\n", true, false, true, false,
                      "the archive failed its test (ended abnormally)") +
                entry(stamp, "SCANKILL.PAK", "", true, true, true, false,
                      "not cleared: the scanner failed (ended by Ctrl-C)") +
                entry(stamp, "CLEAN.ARJ", "Testing  OK\r\n", true, false, true, true) +
                entry(stamp, "NOEXE.ARJ", "Testing  OK\r\n", true, false, true, true) +
                entry(stamp, "CLEAN.SDN", "", true, false, false, true),
            log);

  for (const char* held : {"VIRUS.ZIP", "DAMAGED.LZH", "SIGTEST.ARC", "SCANKILL.PAK"}) {
    EXPECT_EQ(std::string("archive ") + held, host(std::string("/UPLOAD/") + held)) << held;
    EXPECT_FALSE(exists(std::string("/PUB/") + held)) << held;
  }
  for (const char* moved : {"GOOD.ZIP", "CLEAN.ARJ", "NOEXE.ARJ", "CLEAN.SDN"}) {
    EXPECT_EQ(std::string("archive ") + moved, host(std::string("/PUB/") + moved)) << moved;
    EXPECT_FALSE(exists(std::string("/UPLOAD/") + moved)) << moved;
  }
  for (const char* gone : {"/UPLOAD/WORK", "/UPLOAD/SPARES", "/UPLOAD/GOOD.@@@", "/UPLOAD/CLEAN.@@@",
                           "/PUB/.GOOD.ZIP", "/BBS/MAINCMNT.$$$", "/BBS/ARJCMT.$$$", "/BBS/ARJRSP.&&&",
                           "/BBS/PAKRSP.&&&"})
    EXPECT_FALSE(exists(gone)) << gone;
}

TEST_F(screener_drive, a_type_with_no_archive_still_makes_and_removes_its_directories) {
  values[7] = values[8] = values[10] = "";  // only the zip batch runs
  table("");
  child_result r = run();
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ("", fake_log());
  EXPECT_FALSE(exists("/UPLOAD/WORK"));
  EXPECT_FALSE(exists("/UPLOAD/SPARES"));
  EXPECT_FALSE(exists("/BBS/TEST.LOG"));
}

TEST_F(screener_drive, a_destination_that_cannot_take_the_archives_is_refused_before_anything_is_made) {
  struct {
    const char* destination;
    const char* message;
  } cases[] = {
      {"", "Warning!!-No destination directory set!-Nothing can be moved, edit config file!\n"},
      {"C:\\UPLOAD", "Warning!!-Destination directory is the target directory!-Moving would empty archives, "
                     "edit config file!\n"},
      {"c:\\upload\\.", "Warning!!-Destination directory is the target directory!-Moving would empty archives, "
                        "edit config file!\n"},
      {"C:\\UPLOAD\\work", "Warning!!-Destination directory is inside the work or spares directory!-Moving would "
                           "empty archives, edit config file!\n"},
      {"\\UPLOAD\\SPARES", "Warning!!-Destination directory is inside the work or spares directory!-Moving would "
                           "empty archives, edit config file!\n"},
  };
  upload("GOOD.ZIP");
  table("");
  for (const auto& c : cases) {
    values[13] = c.destination;
    child_result r = run();
    EXPECT_EQ(0, r.exit_code) << c.destination;
    EXPECT_EQ(c.message, from(r.out, "Warning!!-")) << c.destination;
    EXPECT_EQ("archive GOOD.ZIP", host("/UPLOAD/GOOD.ZIP")) << c.destination;
    EXPECT_FALSE(exists("/UPLOAD/WORK")) << c.destination;
    EXPECT_EQ("", fake_log()) << c.destination;
  }
}

TEST_F(screener_drive, the_126_character_cut_loses_the_end_of_the_report_path) {
  // 33-character paths make the zip test tail 133 characters long.
  values[0] = "C:\\UPLOADED\\FILES\\FOR\\THE\\SCREEN1";
  values[4] = "C:\\TOOLS\\ARCHIVER\\ZIP\\PKUNZIP.EXE";
  values[13] = "C:\\PUB";
  ASSERT_EQ(33u, values[0].size());
  ASSERT_EQ(33u, values[4].size());
  for (const char* dir : {"/UPLOADED", "/UPLOADED/FILES", "/UPLOADED/FILES/FOR", "/UPLOADED/FILES/FOR/THE",
                          "/UPLOADED/FILES/FOR/THE/SCREEN1", "/TOOLS/ARCHIVER", "/TOOLS/ARCHIVER/ZIP"})
    mkdir((root + dir).c_str(), 0755);
  install(bin_path("test-tools/fake_tool"), "/TOOLS/ARCHIVER/ZIP/PKUNZIP.EXE");
  write_file(root + "/UPLOADED/FILES/FOR/THE/SCREEN1/ABCDEFGH.ZIP", "archive");
  write_file(root + "/TOOLS/ARCHIVER/ZIP/FAKE.TAB", "PKUNZIP.EXE * with=-t report=tested\\n\n");
  table("");
  child_result r = run();
  EXPECT_EQ(0, r.exit_code) << r.out;
  // The report went to the first 126 characters of its name, so the log
  // entry, which comes after the move, finds no report.
  EXPECT_EQ("tested\n", read_file(root + "/UPLOADED/FILES/FOR/THE/SCREEN1/ABCDE"));
  EXPECT_NE(std::string::npos, r.out.find("Writing logfile entry for ABCDEFGH.ZIP\n"
                                          "Moving ABCDEFGH.ZIP to Directory C:\\PUB\n"
                                          "Fatal file handling error-halting!\n"))
      << r.out;
  EXPECT_EQ("archive", host("/PUB/ABCDEFGH.ZIP"));
}

TEST_F(screener_drive, leftovers_in_the_directories_end_the_batch_with_an_io_failure_stop) {
  struct {
    const char* name;
    const char* members;
    bool spares_file;
    int exit_code;
    const char* last_lines;
  } cases[] = {
      {"read-only member", "!RO.EXE", false, 5, "Deleting:C:\\UPLOAD\\WORK\\RO.EXE\nRuntime error 005 at "},
      {"hidden member", "A.EXE,.HIDDEN", false, 5, "Deleting:C:\\UPLOAD\\WORK\\A.EXE\nRuntime error 005 at "},
      {"subdirectory member", "SUB/", false, 5, "Moving GOOD.ZIP to Directory C:\\PUB\nRuntime error 005 at "},
      {"file in the spares directory", "", true, 5, "Runtime error 005 at "},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    upload("GOOD.ZIP");
    values[7] = values[8] = values[10] = "";
    table(std::string("PKUNZIP.EXE GOOD.ZIP with=*.exe members=") + c.members + "\n");
    std::string typed;
    if (c.spares_file) {
      write_file(root + "/UPLOAD/SPARES/OLD.TXT", "left");
      remove_tree(root + "/UPLOAD/GOOD.ZIP");
      typed = "y\n";  // one prompt: the work directory is made
    }
    child_result r = run(typed);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.name << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.last_lines)) << c.name << "\n" << r.out;
    size_t end = r.out.find(c.last_lines) + std::string(c.last_lines).size();
    EXPECT_EQ(std::string::npos, r.out.find("Runtime error", end)) << c.name;
  }
}

TEST_F(screener_drive, more_than_254_archives_wait_for_the_next_run) {
  char name[16];
  for (int i = 0; i < 256; ++i) {
    std::snprintf(name, sizeof name, "A%05d.ZIP", i);
    upload(name);
  }
  values[7] = values[8] = values[10] = "";
  table("");
  // No interpreter: the first archive's report never appears, and the run
  // stops there, after the listing.
  child_options o = options(false);
  o.env.push_back("COMSPEC=C:\\NOPE.COM");
  child_result r = run_child(o);
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\n254A00253.ZIP\n"
                       "Warning!-More archives waiting than one pass takes-the rest wait for the next run!\n"
                       "Proceeding to A00000.ZIP\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("255A"));
}

// What an uploader does to an upload while it is screened, done by the fake
// tools at that moment: the bytes published are the bytes the tools were
// given, whatever lands under the name meanwhile stays, and a writer that
// reached the file itself holds it.
TEST_F(screener_drive, an_upload_changed_while_it_is_screened_is_never_published_unscanned) {
  const std::string up = root + "/UPLOAD/";
  struct race_case {
    const char* label;
    std::string rows;          // the fake tools' table for GOOD.ZIP
    bool published;            // the screened bytes reach C:\PUB
    std::string left_as_name;  // what then stands under the name in the target
    std::string put_back_as;   // where a held upload went back, when not its name
    std::string held_line;
    std::string console_line;
  };
  const std::string extract = "PKUNZIP.EXE GOOD.ZIP with=*.exe members=A.EXE\n";
  const race_case cases[] = {
      {"a file renamed over the upload during the scan",
       extract + "SCAN.EXE GOOD.ZIP attack=rename:" + up + "NEW>" + up + "GOOD.ZIP\n", true, "other upload", "", "", ""},
      {"the upload appended to during its test", extract + "PKUNZIP.EXE GOOD.ZIP with=-t attack=append:" + up + "GOOD.ZIP\n",
       true, "appended", "", "", ""},
      {"the upload swapped out and back during the scan",
       extract + "SCAN.EXE GOOD.ZIP attack=swap:" + up + "GOOD.ZIP\n", true, "", "", "", ""},
      {"a writer that reached the upload itself", extract + "SCAN.EXE GOOD.ZIP attack=writepinned\n", false,
       "archive GOOD.ZIP", "", "Held: GOOD.ZIP changed while it was screened", "GOOD.ZIP changed while it was screened\n"},
      {"a held upload whose name was taken meanwhile",
       extract + "SCAN.EXE GOOD.ZIP exit=1 attack=rename:" + up + "NEW>" + up + "GOOD.ZIP\n", false,
       "other upload", "GOOD~1.ZIP", "Held: SCAN found a virus; its name was taken meanwhile: back as GOOD~1.ZIP",
       "GOOD.ZIP was taken meanwhile: the held upload is back as GOOD~1.ZIP\n"},
  };
  values[7] = values[8] = values[10] = "";
  for (const race_case& c : cases) {
    SCOPED_TRACE(c.label);
    remove_tree(root + "/UPLOAD");
    remove_tree(root + "/PUB");
    mkdir((root + "/UPLOAD").c_str(), 0777);
    mkdir((root + "/PUB").c_str(), 0755);
    remove_tree(root + "/BBS/TEST.LOG");
    upload("GOOD.ZIP");
    write_file(up + "NEW", "other upload");
    table(c.rows);
    child_result r = run();
    ASSERT_EQ(0, r.exit_code) << r.out;
    std::string log = host("/BBS/TEST.LOG");
    if (c.published) {
      EXPECT_EQ("archive GOOD.ZIP", host("/PUB/GOOD.ZIP")) << r.out;
      EXPECT_NE(std::string::npos, log.find("File GOOD.ZIP moved to DIR C:\\PUB")) << log;
    } else {
      EXPECT_FALSE(exists("/PUB/GOOD.ZIP")) << r.out;
      EXPECT_NE(std::string::npos, log.find("GOOD.ZIP NOT MOVED")) << log;
      EXPECT_NE(std::string::npos, log.find(c.held_line + "\r\n")) << log;
      EXPECT_NE(std::string::npos, r.out.find(c.console_line)) << r.out;
    }
    if (c.left_as_name.empty()) {
      EXPECT_FALSE(exists("/UPLOAD/GOOD.ZIP"));
    } else {
      EXPECT_EQ(c.left_as_name, host("/UPLOAD/GOOD.ZIP"));
    }
    if (!c.put_back_as.empty()) {
      EXPECT_EQ("archive GOOD.ZIP", host("/UPLOAD/" + c.put_back_as));
    }
    // Nothing of the screener's own is left in the target directory.
    EXPECT_FALSE(exists("/UPLOAD/WORK"));
    EXPECT_TRUE(std::string::npos == r.out.find("Runtime error")) << r.out;
  }
}

TEST_F(screener_drive, an_upload_still_being_written_is_left_for_the_next_run) {
  upload("BUSY.ZIP");
  upload("LINKED.ZIP");
  ASSERT_EQ(0, link((root + "/UPLOAD/LINKED.ZIP").c_str(), (base + "/elsewhere").c_str()));
  values[7] = values[8] = values[10] = "";
  table("PKUNZIP.EXE * with=*.exe members=A.EXE\n");
  int writer = open((root + "/UPLOAD/BUSY.ZIP").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  child_result r = run();
  close(writer);
  ASSERT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("BUSY.ZIP is open for writing: left for the next run\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("LINKED.ZIP has more than one link: left where it is\n")) << r.out;
  EXPECT_EQ("archive BUSY.ZIP", host("/UPLOAD/BUSY.ZIP"));
  EXPECT_EQ("archive LINKED.ZIP", host("/UPLOAD/LINKED.ZIP"));
  EXPECT_FALSE(exists("/PUB/BUSY.ZIP"));
  EXPECT_FALSE(exists("/PUB/LINKED.ZIP"));
  EXPECT_EQ(std::string::npos, host("/BBS/TEST.LOG").find("BUSY.ZIP")) << "nothing was screened";

  // Once the transfer is over, the next run takes it.
  r = run();
  EXPECT_TRUE(exists("/PUB/BUSY.ZIP")) << r.out;
}

TEST_F(screener_drive, a_stopped_run_leaves_nothing_in_the_way_of_the_next) {
  upload("GOOD.ZIP");
  values[7] = values[8] = values[10] = "";
  write_file(root + "/BBS/TEST.LOG", "");
  // The screener dies during the scan: members in the work directory, the
  // upload pinned, both directories left.
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe members=A.EXE\nSCAN.EXE GOOD.ZIP attack=killparent\n");
  child_result r = run();
  ASSERT_EQ(-1, r.exit_code) << r.out;
  ASSERT_TRUE(exists("/UPLOAD/WORK/A.EXE"));
  ASSERT_TRUE(exists("/UPLOAD/SPARES"));
  ASSERT_FALSE(exists("/UPLOAD/GOOD.ZIP"));

  // Unattended, nothing typed: the next run puts the upload back, cleans
  // the leftovers away and screens it.
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe members=A.EXE\n");
  r = run();
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Upload left aside by a stopped run put back: GOOD.ZIP\n")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("Leftovers of a stopped run cleaned away: C:\\UPLOAD\\WORK C:\\UPLOAD\\SPARES\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Dir(s) already present")) << r.out;
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP")) << r.out;
  EXPECT_NE(std::string::npos,
            host("/BBS/TEST.LOG").find(" Leftovers of a stopped run cleaned away: C:\\UPLOAD\\WORK C:\\UPLOAD\\SPARES\r\n"));
  EXPECT_FALSE(exists("/UPLOAD/WORK"));
}

TEST_F(screener_drive, a_held_upload_is_passed_over_until_it_changes) {
  upload("VIRUS.ZIP");
  upload("NOSCAN.ZIP");
  values[7] = values[8] = values[10] = "";
  // A virus holds for good; a scanner that failed says nothing of the archive.
  table("PKUNZIP.EXE * with=*.exe members=A.EXE\nSCAN.EXE VIRUS.ZIP exit=1\nSCAN.EXE NOSCAN.ZIP exit=2\n");
  child_result r = run();
  ASSERT_EQ(0, r.exit_code) << r.out;
  ASSERT_EQ(1u, count_of(host("/BBS/TEST.LOG"), "Results for VIRUS.ZIP"));

  r = run();
  EXPECT_NE(std::string::npos,
            r.out.find("Held uploads unchanged since they were held, passed over: 1 (remove VORKELT.HLD in the start "
                       "directory for a fresh look)\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Proceeding to VIRUS.ZIP")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Proceeding to NOSCAN.ZIP")) << r.out;
  EXPECT_EQ(1u, count_of(host("/BBS/TEST.LOG"), "Results for VIRUS.ZIP"));

  // A new upload under the name is new: it is screened again.
  write_file(root + "/UPLOAD/VIRUS.ZIP", "archive VIRUS.ZIP, a new one");
  r = run();
  EXPECT_NE(std::string::npos, r.out.find("Proceeding to VIRUS.ZIP")) << r.out;
  EXPECT_EQ(2u, count_of(host("/BBS/TEST.LOG"), "Results for VIRUS.ZIP"));
}

// A cron job that stops every time must not look like one that worked: each
// stop is noted in an existing log, and a missing log is not created.
TEST_F(screener_drive, every_stop_is_noted_in_an_existing_log) {
  struct stop_case {
    const char* label;
    bool log_exists;
    bool comment_missing;
    const char* members;
    std::string note;  // the end of the log's last line
  };
  const stop_case cases[] = {
      {"an orderly stop", true, true, "", " You MUST supply a comment file, even if not used!\r\n"},
      {"an I/O failure stop", true, false, "!RO.EXE", ""},
      {"no log file: none is made", false, true, "", ""},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    upload("GOOD.ZIP");
    values[7] = values[8] = values[10] = "";
    if (c.comment_missing) values[14] = "C:\\BBS\\NONE.TXT";
    if (c.log_exists) write_file(root + "/BBS/TEST.LOG", "");
    table(std::string("PKUNZIP.EXE GOOD.ZIP with=*.exe members=") + c.members + "\n");
    child_result r = run();
    std::string log = host("/BBS/TEST.LOG");
    if (!c.log_exists) {
      EXPECT_FALSE(exists("/BBS/TEST.LOG"));
      continue;
    }
    std::string note = c.note;
    if (note.empty()) {
      size_t at = r.out.find("Runtime error 005 at ");
      ASSERT_NE(std::string::npos, at) << r.out;
      note = " " + r.out.substr(at, r.out.find('\n', at) - at) + "\r\n";
    }
    ASSERT_GE(log.size(), note.size()) << log;
    EXPECT_EQ(note, log.substr(log.size() - note.size())) << log;
  }
}

// DOS shows names in upper case; the host names stay as they are, so twins
// stay distinct. A name DOS would open as a device is never screened.
TEST_F(screener_drive, names_show_in_upper_case_and_device_names_are_left_alone) {
  upload("Game.Zip");
  upload("CON.ZIP");
  upload("nul.arj");
  values[7] = values[8] = "";
  table("PKUNZIP.EXE GAME.ZIP with=*.exe members=A.EXE\n");
  child_result r = run();
  ASSERT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Proceeding to GAME.ZIP\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Testing archive-GAME.ZIP*******Writing-GAME.@@@\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Moving GAME.ZIP to Directory C:\\PUB\n")) << r.out;
  EXPECT_NE(std::string::npos, host("/BBS/TEST.LOG").find("File GAME.ZIP moved to DIR C:\\PUB\r\n"));
  EXPECT_TRUE(exists("/PUB/Game.Zip")) << "the published file keeps its host name";
  EXPECT_NE(std::string::npos, r.out.find("CON.ZIP is named like a DOS device: left where it is\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("NUL.ARJ is named like a DOS device: left where it is\n")) << r.out;
  EXPECT_TRUE(exists("/UPLOAD/CON.ZIP"));
  EXPECT_TRUE(exists("/UPLOAD/nul.arj"));
}

class screener_dialogue : public screener_drive {
 protected:
  pty_session session;
  void start() {
    child_options o = options(false);
    ASSERT_TRUE(pty_start(session, o));
  }
  void expect(const std::string& text) {
    ASSERT_TRUE(pty_wait_for(session, text, 20000)) << "waiting for " << text << " in\n" << session.output;
  }
};

TEST_F(screener_dialogue, second_prompt_leaves_its_line_pending_for_the_abort_question) {
  upload("GOOD.ZIP");
  upload("LATER.ZIP");
  mkdir((root + "/UPLOAD/WORK").c_str(), 0755);
  mkdir((root + "/UPLOAD/SPARES").c_str(), 0755);
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe members=A.EXE\n");
  start();
  expect("WARNING!!!-Dir(s) already present!  Continue? (y/n)");
  pty_send(session, "yzz\r");  // the rest of this line is discarded
  expect("WARNING!!!-Dir(s) already present!  Continue? (y/n)");
  pty_send(session, "yab\r");  // "ab" and the line end stay pending
  expect("Proceeding to GOOD.ZIP");
  // One attempt each for a, b, CR and LF, then a fifth waits for a line.
  for (int attempt = 0; attempt < 5; ++attempt) expect(question);
  pty_send(session, "y\r");
  expect("You have elected to abort-please wait......");
  expect("DONE!! Sucessful abort, returning to system....");
  EXPECT_EQ(0, pty_wait_exit(session, 20000));
  EXPECT_EQ(5u, count_of(session.output, "Possible Abort detected...."));
  EXPECT_EQ(std::string::npos, session.output.find("Proceeding to LATER.ZIP"));
  EXPECT_EQ("archive LATER.ZIP", host("/UPLOAD/LATER.ZIP"));
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP"));
  for (const char* gone : {"/UPLOAD/WORK", "/UPLOAD/SPARES", "/BBS/MAINCMNT.$$$", "/BBS/ARJCMT.$$$",
                           "/BBS/ARJRSP.&&&", "/BBS/PAKRSP.&&&"})
    EXPECT_FALSE(exists(gone)) << gone;
}

TEST_F(screener_dialogue, any_answer_but_y_at_a_directory_prompt_ends_the_run) {
  for (const char* answer : {"n\r", "\r", "x\r", "Nope\r"}) {
    TearDown();
    SetUp();
    upload("GOOD.ZIP");
    mkdir((root + "/UPLOAD/WORK").c_str(), 0755);
    table("");
    start();
    expect("WARNING!!!-Dir(s) already present!  Continue? (y/n)");
    pty_send(session, answer);
    EXPECT_EQ(0, pty_wait_exit(session, 20000)) << answer;
    EXPECT_EQ(std::string::npos, session.output.find("Proceeding")) << answer;
    EXPECT_FALSE(exists("/UPLOAD/SPARES")) << answer;
    EXPECT_TRUE(exists("/BBS/ARJRSP.&&&")) << "an orderly stop cleans nothing up";
  }
}

TEST_F(screener_dialogue, a_key_pressed_while_an_archive_is_screened_asks_once_it_is_done) {
  upload("GOOD.ZIP");
  upload("LATER.ZIP");
  values[7] = values[8] = values[10] = "";
  // GOOD.ZIP's extraction runs until the key has been typed.
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe wait=" + root + "/TYPED\n");
  start();
  expect("Proceeding to GOOD.ZIP");
  pty_send(session, " ");  // the key stays pending for the question
  write_file(root + "/TYPED", "");
  expect(question);
  pty_send(session, "n\r");
  // The n ends the first dialogue; the space was read by the first attempt.
  expect("Proceeding to LATER.ZIP");
  // The line end left pending asks again without waiting, after LATER.ZIP.
  expect(question);
  expect(question);
  pty_send(session, "n\r");
  EXPECT_EQ(0, pty_wait_exit(session, 20000));
  EXPECT_EQ(5u, count_of(session.output, question)) << session.output;
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP"));
  EXPECT_TRUE(exists("/PUB/LATER.ZIP"));
}

TEST_F(screener_dialogue, a_second_run_while_one_works_touches_nothing) {
  upload("GOOD.ZIP");
  values[7] = values[8] = values[10] = "";
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe wait=" + root + "/GO\n");
  start();
  expect("Proceeding to GOOD.ZIP");
  // The extraction is under way (and waits) once it has logged itself.
  for (int i = 0; i < 2000 && fake_log().empty(); ++i) usleep(5000);
  std::string log_before = host("/BBS/TEST.LOG");
  std::string fake_before = fake_log();

  child_result second = run();
  EXPECT_EQ(75, second.exit_code);
  EXPECT_EQ("Another screener run holds C:\\BBS\\VORKELT.LCK: this run touches nothing.\n", second.err);
  EXPECT_EQ("", second.out);
  EXPECT_EQ(log_before, host("/BBS/TEST.LOG"));
  EXPECT_EQ(fake_before, fake_log()) << "the second run started a program";

  write_file(root + "/GO", "");
  EXPECT_EQ(0, pty_wait_exit(session, 20000)) << session.output;
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP"));
  // The lock is free again: the next run starts.
  upload("NEXT.ZIP");
  child_result third = run();
  EXPECT_EQ(0, third.exit_code) << third.out << third.err;
  EXPECT_TRUE(exists("/PUB/NEXT.ZIP"));
}

}  // namespace
