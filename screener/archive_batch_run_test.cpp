// The screener's whole runs through the archive chain: every type, the
// directories, the tails, the listing, the names (batch_run_drive.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screener/batch_run_drive.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// Parentheses matter here: they pick the count-and-character constructor, where braces would make
// a two-character string out of 71 and the sign.
const std::string rule_under(71, '_');
const std::string rule_star(71, '*');
// Must keep the shape that the fallback in the first test looks for: 22 characters, two blanks
// after the weekday, '-' at index 7 and ':' at index 19.
const char faked_stamp[] = "Tue  05-Mar 1991 09:07";

// Cuts off whatever the run printed before the part under test. When start is missing, the whole
// text comes back behind a marker, so the failing comparison shows the full output and not an
// empty string.
std::string from(const std::string& text, const std::string& start) {
  size_t p = text.find(start);
  return p == std::string::npos ? "<" + start + " not found in>\n" + text : text.substr(p);
}

// Asks date for the year under the faked clock and compares the output as well as the exit code,
// because the wrapper may be absent or may run the program without changing its clock.
bool faketime_works() {
  child_options o;
  o.argv = {"faketime", faked_time, "date", "+%Y"};
  child_result r = run_child(o);
  return r.exit_code == 0 && r.out == "1991\n";
}

// Builds the log entry expected for one archive. The flags are independent, since a held archive
// can still be scanned clean and recommented: SIGTEST.ARC is true, false, true, false.
// report_lines must bring its own CR LF on each line; when it is empty, the underscore rule
// follows the header directly.
std::string entry(const std::string& stamp, const std::string& name, const std::string& report_lines, bool scan,
                  bool virus, bool recommented, bool moved, const std::string& held = "") {
  std::string e = stamp + "\r\nArchiver Testing Results for " + name + "\r\n" + report_lines + rule_under + "\r\n";
  // scan stands for the sentence in the log, not for a SCAN process: NOEXE.ARJ expects "invoked"
  // although no SCAN call is recorded for it.
  e += scan ? "SCAN--WAS--invoked:\r\n" : "SCAN--WAS NOT--invoked:\r\n";
  e += virus ? "WARNING!!-Scan exit code indicates possible viral presence or activity!\r\n"
             : "SCAN check shows no viri in archive/No viri vectors/executables in archive.\r\n";
  e += recommented ? name + " recommented from/with C:\\BBS\\COMMENT.TXT\r\n"
                   : name + " NOT recommented-incompatible archive or recommenting suppressed\r\n";
  e += moved ? "File " + name + " moved to DIR C:\\PUB\r\n"
             : "Warning!-file " + name + " NOT MOVED -testing suppressed / archive error!\r\n";
  // Only held archives have this line, so the default empty text adds nothing, not even an empty
  // line.
  if (!held.empty()) e += "Held: " + held + "\r\n";
  return e + rule_star + "\r\n" + rule_star + "\r\n";
}

// One archive for each way through the chain: clean, infected, failing its test, tester killed by
// a signal, scanner killed by a signal, and nothing to extract. The fake tools play these outcomes
// from the table; the console, the recorded tool calls, the log and the final place of each file
// are then compared in full.
TEST_F(screener_drive, screens_every_type_and_moves_only_what_passed) {
  bool faked = faketime_works();
  for (const char* name :
       {"GOOD.ZIP", "VIRUS.ZIP", "DAMAGED.LZH", "SIGTEST.ARC", "SCANKILL.PAK", "CLEAN.ARJ", "NOEXE.ARJ", "CLEAN.SDN"})
    upload(name);
  // One row per scripted call: tool, archive or * for any, then with= to tell calls of the same
  // tool apart, so PKUNZIP's -t test and its *.exe extraction get different results. The doubled
  // backslashes put a written \r\n into the table, while the real newline ends the row. VIRUS.ZIP,
  // SCANKILL.PAK and CLEAN.SDN have no row for their test, which is why their reports are expected
  // empty.
  table(
      "PKUNZIP.EXE GOOD.ZIP with=-t report=Archive:  GOOD.ZIP\\r\\n    testing: A.EXE   OK\\r\\n\\r\\nNo "
      "errors.\\r\\n\n"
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
  // Ends the test here on a failed run, as each comparison below would only repeat that failure at
  // length.
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;

  // The "Writing logfile entry" line comes before "Moving" because the batch announces the entry
  // first, then moves, and writes the entry last. Held archives have no "Moving" line, the LZH and
  // SDN ones no "Now Recommenting" line, and NOEXE.ARJ no "Deleting" line, since its extraction
  // left no member.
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

  // Spelled with visible backslashes because the fake tools' record shows the CR LF they read on
  // stdin in escaped form, keeping each call's input on one line.
  const std::string main_comment = "Screened by vorkelt\\r\\nNo viruses found\\r\\n";
  // The order within each archive is that of run_archive_batch: extract, scan, test, recomment. A
  // failed test or a virus does not cut the chain short. PKZIP gets the comment text itself on
  // stdin, whereas PAK gets a file name after '@' and ARJ one after '!'. NOEXE.ARJ goes from
  // extraction straight to its test, without a scan.
  EXPECT_EQ(
      "PKUNZIP.EXE GOOD.ZIP *.com *.exe *.ovr C:\\UPLOAD\\WORK\n"
      "SCAN.EXE /DATABASE\n"
      "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
      "PKUNZIP.EXE -t C:\\UPLOAD\\GOOD.ZIP\n"
      "PKZIP.EXE -z C:\\UPLOAD\\GOOD.ZIP\n"
      "  stdin=" +
          main_comment +
          "\n"
          "PKUNZIP.EXE VIRUS.ZIP *.com *.exe *.ovr C:\\UPLOAD\\WORK\n"
          "SCAN.EXE C:\\UPLOAD\\WORK\\ /NOMEM\n"
          "PKUNZIP.EXE -t C:\\UPLOAD\\VIRUS.ZIP\n"
          "PKZIP.EXE -z C:\\UPLOAD\\VIRUS.ZIP\n"
          "  stdin=" +
          main_comment +
          "\n"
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
    // Rebuilds the log line by line with each timestamp replaced by the faked one, so the same
    // expected text serves both cases.
    std::string normal;
    size_t p = 0;
    while (p < log.size()) {
      size_t end = log.find("\r\n", p);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(p, end - p);
      // The length is tested first, which keeps the indexes in range for shorter lines. "Tue
      // 05-Mar 1991 09:07" matches: blanks at 3 and 4, '-' at 7, ':' at 19. A line of another
      // shape passes through unchanged and is still compared.
      bool is_stamp = line.size() == 22 && line[3] == ' ' && line[4] == ' ' && line[7] == '-' && line[19] == ':';
      normal += (is_stamp ? stamp : line) + "\r\n";
      // Skips the CR LF. After a last line without one, p lands beyond the end of the log, which
      // also ends the loop.
      p = end + 2;
    }
    log = normal;
  }
  // Comparing the log as one string also proves the order of the entries and that there is no
  // extra one. The blank line in GOOD.ZIP's scripted report is gone from its entry. SIGTEST.ARC is
  // held although its report says ok, because the tester ended by a signal, and SCANKILL.PAK
  // carries the virus warning because a scanner that did not finish clears nothing.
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

  // Both folders are checked, so a copy that was published while the original stayed behind would
  // fail here too.
  for (const char* held : {"VIRUS.ZIP", "DAMAGED.LZH", "SIGTEST.ARC", "SCANKILL.PAK"}) {
    EXPECT_EQ(std::string("archive ") + held, host(std::string("/UPLOAD/") + held)) << held;
    EXPECT_FALSE(exists(std::string("/PUB/") + held)) << held;
  }
  for (const char* moved : {"GOOD.ZIP", "CLEAN.ARJ", "NOEXE.ARJ", "CLEAN.SDN"}) {
    EXPECT_EQ(std::string("archive ") + moved, host(std::string("/PUB/") + moved)) << moved;
    EXPECT_FALSE(exists(std::string("/UPLOAD/") + moved)) << moved;
  }
  // CLEAN.@@@ is the report name of both CLEAN.ARJ and CLEAN.SDN, as it is formed from the name
  // without its type.
  for (const char* gone : {"/UPLOAD/WORK", "/UPLOAD/SPARES", "/UPLOAD/GOOD.@@@", "/UPLOAD/CLEAN.@@@", "/PUB/.GOOD.ZIP",
                           "/BBS/MAINCMNT.$$$", "/BBS/ARJCMT.$$$", "/BBS/ARJRSP.&&&", "/BBS/PAKRSP.&&&"})
    EXPECT_FALSE(exists(gone)) << gone;
}

// The batch makes its directories before it lists the archives, so an empty listing skips the loop
// and goes straight to end_batch, which has to remove them again.
TEST_F(screener_drive, a_type_with_no_archive_still_makes_and_removes_its_directories) {
  values[7] = values[8] = values[10] = "";  // only the zip batch runs
  table("");
  child_result r = run();
  EXPECT_EQ(0, r.exit_code) << r.out;
  // Not even the database question is recorded, since it is asked only before a run's first scan.
  EXPECT_EQ("", fake_log());
  EXPECT_FALSE(exists("/UPLOAD/WORK"));
  EXPECT_FALSE(exists("/UPLOAD/SPARES"));
  EXPECT_FALSE(exists("/BBS/TEST.LOG"));
}

// The directories are compared by meaning, not by spelling: lower case with a trailing "\.", a
// path below the target, and one without a drive letter must each be recognised.
TEST_F(screener_drive, a_destination_that_cannot_take_the_archives_is_refused_before_anything_is_made) {
  struct {
    const char* destination;
    const char* message;
  } cases[] = {
      {"", "Warning!!-No destination directory set!-Nothing can be moved, edit config file!\n"},
      {"C:\\UPLOAD",
       "Warning!!-Destination directory is the target directory!-Moving would empty archives, "
       "edit config file!\n"},
      {"c:\\upload\\.",
       "Warning!!-Destination directory is the target directory!-Moving would empty archives, "
       "edit config file!\n"},
      {"C:\\UPLOAD\\work",
       "Warning!!-Destination directory is inside the work or spares directory!-Moving would "
       "empty archives, edit config file!\n"},
      {"\\UPLOAD\\SPARES",
       "Warning!!-Destination directory is inside the work or spares directory!-Moving would "
       "empty archives, edit config file!\n"},
  };
  // One upload serves all the cases, because a refused run must leave it as it was.
  upload("GOOD.ZIP");
  table("");
  for (const auto& c : cases) {
    values[13] = c.destination;
    child_result r = run();
    EXPECT_EQ(0, r.exit_code) << c.destination;
    // Comparing everything from the warning onwards proves that the run prints nothing after it.
    EXPECT_EQ(c.message, from(r.out, "Warning!!-")) << c.destination;
    EXPECT_EQ("archive GOOD.ZIP", host("/UPLOAD/GOOD.ZIP")) << c.destination;
    EXPECT_FALSE(exists("/UPLOAD/WORK")) << c.destination;
    EXPECT_EQ("", fake_log()) << c.destination;
  }
}

// The tail is 133 characters and 126 survive, so the last 7 are lost. They come off the report
// name at its end: ABCDEFGH.@@@ keeps 12 - 7 = 5 characters and becomes ABCDE.
TEST_F(screener_drive, the_126_character_cut_loses_the_end_of_the_report_path) {
  // 33-character paths make the zip test tail 133 characters long.
  values[0] = "C:\\UPLOADED\\FILES\\FOR\\THE\\SCREEN1";
  values[4] = "C:\\TOOLS\\ARCHIVER\\ZIP\\PKUNZIP.EXE";
  values[13] = "C:\\PUB";
  // The cut falls at that exact letter only with these lengths, so a changed path stops the test
  // here and not at a puzzling comparison below.
  ASSERT_EQ(33u, values[0].size());
  ASSERT_EQ(33u, values[4].size());
  // Parents are listed before their children, as mkdir makes one level at a time.
  for (const char* dir : {"/UPLOADED", "/UPLOADED/FILES", "/UPLOADED/FILES/FOR", "/UPLOADED/FILES/FOR/THE",
                          "/UPLOADED/FILES/FOR/THE/SCREEN1", "/TOOLS/ARCHIVER", "/TOOLS/ARCHIVER/ZIP"})
    mkdir((root + dir).c_str(), 0755);
  install(bin_path("test-tools/fake_tool"), "/TOOLS/ARCHIVER/ZIP/PKUNZIP.EXE");
  write_file(root + "/UPLOADED/FILES/FOR/THE/SCREEN1/ABCDEFGH.ZIP", "archive");
  // The tool was installed in a folder of its own, so its row goes into a FAKE.TAB beside it.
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
  // The move comes before the log entry is written, so the archive is already published when the
  // run halts.
  EXPECT_EQ("archive", host("/PUB/ABCDEFGH.ZIP"));
}

// Each case leaves something in WORK that the cleaner cannot delete or does not see, so the
// directory cannot be removed. The last lines show how far it got: the read-only member is named
// before its deletion fails, the hidden one is passed over after A.EXE, and the subdirectory gives
// no "Deleting" line at all.
TEST_F(screener_drive, leftovers_in_the_directories_end_the_batch_with_an_io_failure_stop) {
  struct {
    const char* name;
    const char* members;
    int exit_code;
    const char* last_lines;
  } cases[] = {
      {"read-only member", "!RO.EXE", 5, "Deleting:C:\\UPLOAD\\WORK\\RO.EXE\nRuntime error 005 at "},
      {"hidden member", "A.EXE,.HIDDEN", 5, "Deleting:C:\\UPLOAD\\WORK\\A.EXE\nRuntime error 005 at "},
      {"subdirectory member", "SUB/", 5, "Moving GOOD.ZIP to Directory C:\\PUB\nRuntime error 005 at "},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh drive, as the stopped run before it leaves its directories behind.
    // This has to come before the upload and the settings, which belong to the new drive.
    TearDown();
    SetUp();
    upload("GOOD.ZIP");
    values[7] = values[8] = values[10] = "";
    table(std::string("PKUNZIP.EXE GOOD.ZIP with=*.exe members=") + c.members + "\n");
    child_result r = run();
    EXPECT_EQ(c.exit_code, r.exit_code) << c.name << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.last_lines)) << c.name << "\n" << r.out;
    // The search resumes behind the expected stop, so a second runtime error raised while the run
    // is ending would be found.
    size_t end = r.out.find(c.last_lines) + std::string(c.last_lines).size();
    EXPECT_EQ(std::string::npos, r.out.find("Runtime error", end)) << c.name;
  }
}

TEST_F(screener_drive, more_than_254_archives_wait_for_the_next_run) {
  char name[16];
  // Two more than one pass takes. Numbering starts at 0, so listing entry 254 is A00253.ZIP, and
  // A00254.ZIP and A00255.ZIP are left waiting.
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
  // A single search text over three lines proves that the warning stands directly between the last
  // listed entry and the first archive.
  EXPECT_NE(std::string::npos,
            r.out.find("\n254A00253.ZIP\n"
                       "Warning!-More archives waiting than one pass takes-the rest wait for the next run!\n"
                       "Proceeding to A00000.ZIP\n"))
      << r.out;
  // A further entry would be listed as 255A00254.ZIP.
  EXPECT_EQ(std::string::npos, r.out.find("255A"));
}

// What an uploader does to an upload while it is screened, done by the fake
// tools at that moment: the bytes published are the bytes the tools were
// given, whatever lands under the name meanwhile stays, and a writer that
// reached the file itself holds it.
TEST_F(screener_drive, names_show_in_upper_case_and_device_names_are_left_alone) {
  upload("Game.Zip");
  upload("CON.ZIP");
  upload("nul.arj");
  // Slot 10 keeps its value here, so the arj batch runs as well as the zip one.
  values[7] = values[8] = "";
  // The row names GAME.ZIP because the tools are given the upper-case name, not the host's
  // Game.Zip.
  table("PKUNZIP.EXE GAME.ZIP with=*.exe members=A.EXE\n");
  child_result r = run();
  ASSERT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Proceeding to GAME.ZIP\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Testing archive-GAME.ZIP*******Writing-GAME.@@@\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Moving GAME.ZIP to Directory C:\\PUB\n")) << r.out;
  EXPECT_NE(std::string::npos, host("/BBS/TEST.LOG").find("File GAME.ZIP moved to DIR C:\\PUB\r\n"));
  EXPECT_TRUE(exists("/PUB/Game.Zip")) << "the published file keeps its host name";
  // Judged by the search in each batch, the zip one and the arj one.
  EXPECT_EQ(2u, count_of(r.out, "\nUploads refused before screening, passed over: 1\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Proceeding to CON.ZIP")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Proceeding to NUL.ARJ")) << r.out;
  // Passed over means left in place: neither moved nor deleted, and nul.arj still has its
  // lower-case host name.
  EXPECT_TRUE(exists("/UPLOAD/CON.ZIP"));
  EXPECT_TRUE(exists("/UPLOAD/nul.arj"));
}
}  // namespace
