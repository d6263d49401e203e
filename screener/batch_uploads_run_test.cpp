// Whole runs around the uploads themselves: changed or still written while
// screened, held and passed over, a stopped run's leftovers, the stops in
// the log (batch_run_drive.h).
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

std::string shown_byte_of(unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  return hex;
}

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
       extract + "SCAN.EXE GOOD.ZIP attack=rename:" + up + "NEW>" + up + "GOOD.ZIP\n", true, "other upload", "", "",
       ""},
      {"the upload appended to during its test",
       extract + "PKUNZIP.EXE GOOD.ZIP with=-t attack=append:" + up + "GOOD.ZIP\n", true, "appended", "", "", ""},
      {"the upload swapped out and back during the scan",
       extract + "SCAN.EXE GOOD.ZIP attack=swap:" + up + "GOOD.ZIP\n", true, "", "", "", ""},
      {"a writer that reached the upload itself", extract + "SCAN.EXE GOOD.ZIP attack=writepinned\n", false,
       "archive GOOD.ZIP", "", "Held: GOOD.ZIP changed while it was screened",
       "GOOD.ZIP changed while it was screened\n"},
      // The lease's watch used to end before the re-comment: a writer that
      // kept a handle of its own came back then and was never seen.
      {"a writer that reached the upload at its re-comment", extract + "PKZIP.EXE GOOD.ZIP attack=writepinned\n", false,
       "archive GOOD.ZIP", "", "Held: GOOD.ZIP changed while it was screened",
       "GOOD.ZIP changed while it was screened\n"},
      {"a held upload whose name was taken meanwhile",
       extract + "SCAN.EXE GOOD.ZIP exit=1 attack=rename:" + up + "NEW>" + up + "GOOD.ZIP\n", false, "other upload",
       "GOOD~1.ZIP", "Held: SCAN found a virus; its name was taken meanwhile: back as GOOD~1.ZIP",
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
  // The link shows in its entry: judged by the search, it takes no place.
  EXPECT_NE(std::string::npos, r.out.find("\n1BUSY.ZIP\nUploads refused before screening, passed over: 1\n")) << r.out;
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
  std::string folder;
  for (const std::string& name : list_folder(root + "/UPLOAD"))
    if (name.rfind(".vorkelt-", 0) == 0) folder = "/UPLOAD/" + name;
  ASSERT_FALSE(folder.empty()) << "the private folder";
  ASSERT_TRUE(exists(folder + "/WORK/A.EXE"));
  ASSERT_TRUE(exists(folder + "/SPARES"));
  ASSERT_TRUE(exists(folder + "/GOOD.ZIP"));
  ASSERT_FALSE(exists("/UPLOAD/GOOD.ZIP"));
  ASSERT_FALSE(exists("/UPLOAD/WORK"));
  std::string shown = "C:\\UPLOAD\\" + folder.substr(8);

  // Unattended, nothing typed: the next run puts the upload back, cleans
  // the leftovers away and screens it.
  table("PKUNZIP.EXE GOOD.ZIP with=*.exe members=A.EXE\n");
  r = run();
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Upload left aside by a stopped run put back: GOOD.ZIP\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Leftovers of a stopped run cleaned away: " + shown + "\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Dir(s) already present")) << r.out;
  EXPECT_TRUE(exists("/PUB/GOOD.ZIP")) << r.out;
  EXPECT_NE(std::string::npos,
            host("/BBS/TEST.LOG").find(" Leftovers of a stopped run cleaned away: " + shown + "\r\n"));
  EXPECT_FALSE(exists(folder));
  EXPECT_FALSE(exists("/BBS/VORKELT.PIN"));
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

// Uploads the take would refuse for good (more than one link, a device's
// name) are judged by the search: however many there are,
// they take none of the places a pass has, and one line counts them.
TEST_F(screener_drive, refused_uploads_take_no_places_from_uploads_that_can_be_screened) {
  const std::string up = root + "/UPLOAD/";
  write_file(base + "/elsewhere", "one file, many names");
  char name[16];
  for (int i = 0; i < 255; ++i) {
    std::snprintf(name, sizeof name, "L%03d.ZIP", i);
    ASSERT_EQ(0, link((base + "/elsewhere").c_str(), (up + name).c_str())) << name;
  }
  upload("AUX.ZIP");
  upload("ZGOOD.ZIP");  // found after all of them, by time and by name
  values[7] = values[8] = values[10] = "";
  table("PKUNZIP.EXE ZGOOD.ZIP with=*.exe members=A.EXE\n");
  child_result r = run();
  ASSERT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n1ZGOOD.ZIP\nUploads refused before screening, passed over: 256\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("\n2")) << "one archive listed";
  EXPECT_EQ(std::string::npos, r.out.find("More archives waiting")) << r.out;
  EXPECT_EQ("archive ZGOOD.ZIP", host("/PUB/ZGOOD.ZIP")) << r.out;
  EXPECT_NE(std::string::npos, host("/BBS/TEST.LOG").find("File ZGOOD.ZIP moved to DIR C:\\PUB")) << r.out;
  EXPECT_EQ(1u, count_of(r.out, "Proceeding to ")) << r.out;
  EXPECT_TRUE(exists("/UPLOAD/L000.ZIP") && exists("/UPLOAD/L254.ZIP") && exists("/UPLOAD/AUX.ZIP"));

  // Every run judges them again, and a new upload still gets its place.
  upload("ZNEW.ZIP");
  table("PKUNZIP.EXE ZNEW.ZIP with=*.exe members=A.EXE\n");
  r = run();
  EXPECT_NE(std::string::npos, r.out.find("\n1ZNEW.ZIP\nUploads refused before screening, passed over: 256\n"))
      << r.out;
  EXPECT_TRUE(exists("/PUB/ZNEW.ZIP")) << r.out;
}

// The search's judgement is no promise: an upload linked after it is still
// refused at its take.
TEST_F(screener_drive, an_upload_linked_after_the_search_is_refused_at_its_take) {
  upload("FIRST.ZIP");
  upload("LATER.ZIP");
  values[7] = values[8] = values[10] = "";
  table("PKUNZIP.EXE * with=*.exe members=A.EXE\nSCAN.EXE FIRST.ZIP attack=link:" + root + "/UPLOAD/LATER.ZIP>" + base +
        "/elsewhere\n");
  child_result r = run();
  ASSERT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n1FIRST.ZIP\n2LATER.ZIP\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("LATER.ZIP has more than one link: left where it is\n")) << r.out;
  EXPECT_TRUE(exists("/PUB/FIRST.ZIP")) << r.out;
  EXPECT_FALSE(exists("/PUB/LATER.ZIP")) << r.out;
  EXPECT_EQ("archive LATER.ZIP", host("/UPLOAD/LATER.ZIP"));
  EXPECT_EQ(std::string::npos, host("/BBS/TEST.LOG").find("LATER.ZIP")) << "nothing was screened";
}

// Every byte outside printable ASCII that a line carries, as \xNN: an
// uploader's name with C1 controls in it (U+009B, the one-character CSI,
// is C2 9B in UTF-8) would otherwise move a terminal's cursor and erase what
// it showed of an earlier upload's hold.
std::string unprintable_in(const std::string& text) {
  std::string found;
  for (unsigned char c : text)
    if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\n') found += shown_byte_of(c);
  return found;
}

TEST_F(screener_drive, upload_names_reach_the_console_and_the_log_only_as_printable_text) {
  const std::string up = root + "/UPLOAD/";
  // Up nine lines and erase the screen; erase the screen.
  const std::string clean =
      "Z\xC2\x9B"
      "9A\xC2\x9BJ.ZIP";
  const std::string infected =
      "v\xC2\x9B"
      "2J.zip";
  const std::string clean_shown = "Z\\xC2\\x9B9A\\xC2\\x9BJ.ZIP";
  const std::string infected_shown = "V\\xC2\\x9B2J.ZIP";
  upload(clean);
  upload(infected);
  write_file(up + "NEW", "other upload");
  values[7] = values[8] = values[10] = "";
  // The infected one's name is taken while it is scanned: it goes back
  // under a free name made from its own.
  table("PKUNZIP.EXE * with=*.exe members=A.EXE\nSCAN.EXE " + infected + " exit=1 attack=rename:" + up + "NEW>" + up +
        infected + "\n");
  child_result r = run();
  ASSERT_EQ(0, r.exit_code) << r.out;
  std::string log = host("/BBS/TEST.LOG");
  EXPECT_EQ("", unprintable_in(r.out)) << r.out;
  EXPECT_EQ("", unprintable_in(log)) << log;

  const std::string put_back = "V\\xC2\\x9B2J~1.ZIP";
  const char* console_lines[] = {
      "Proceeding to ",
      "Testing archive-",
      "Writing logfile entry for ",
      "Moving ",
  };
  for (const char* lead : console_lines) {
    EXPECT_NE(std::string::npos, r.out.find(lead + clean_shown)) << lead << r.out;
    if (std::string(lead) != "Moving ") {
      EXPECT_NE(std::string::npos, r.out.find(lead + infected_shown)) << lead;
    }
  }
  const std::string expected_console[] = {
      "Testing archive-" + clean_shown + "*******Writing-Z\\xC2\\x9B9A\\xC2\\x9BJ.@@@\n",
      "Moving " + clean_shown + " to Directory C:\\PUB\n",
      infected_shown + " was taken meanwhile: the held upload is back as " + put_back + "\n",
  };
  for (const std::string& line : expected_console) EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
  // The listing keeps the names' case, as found.
  EXPECT_NE(std::string::npos, r.out.find("v\\xC2\\x9B2J.zip\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(clean_shown + "\n")) << r.out;
  const std::string expected_log[] = {
      "Archiver Testing Results for " + clean_shown + "\r\n",
      "File " + clean_shown + " moved to DIR C:\\PUB\r\n",
      "Archiver Testing Results for " + infected_shown + "\r\n",
      "Warning!-file " + infected_shown + " NOT MOVED -testing suppressed / archive error!\r\n",
      "Held: SCAN found a virus; its name was taken meanwhile: back as " + put_back + "\r\n",
  };
  for (const std::string& line : expected_log) EXPECT_NE(std::string::npos, log.find(line)) << line << log;

  // The files keep the uploader's bytes.
  EXPECT_EQ("archive " + clean, host("/PUB/" + clean));
  EXPECT_FALSE(exists("/UPLOAD/" + clean));
  EXPECT_FALSE(exists("/PUB/" + infected));
  EXPECT_EQ("other upload", host("/UPLOAD/" + infected));
  EXPECT_EQ("archive " + infected, host("/UPLOAD/v\xC2\x9B"
                                        "2J~1.zip"));

  // A run stopped while such an upload was pinned: the next one says it put
  // it back, shown, and the file is back under its bytes.
  remove_tree(root + "/BBS/TEST.LOG");
  const std::string stopped =
      "s\x9B"
      "2J\xC2\x85.zip";
  upload(stopped);
  table("PKUNZIP.EXE " + stopped + " with=*.exe members=A.EXE\nSCAN.EXE " + stopped + " attack=killparent\n");
  r = run();
  ASSERT_EQ(-1, r.exit_code) << r.out;
  ASSERT_FALSE(exists("/UPLOAD/" + stopped));
  table("SCAN.EXE * exit=1\n");
  r = run();
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Upload left aside by a stopped run put back: S\\x9B2J\\xC2\\x85.ZIP\n"))
      << r.out;
  EXPECT_EQ("", unprintable_in(r.out)) << r.out;
  EXPECT_EQ("", unprintable_in(host("/BBS/TEST.LOG")));
  EXPECT_EQ("archive " + stopped, host("/UPLOAD/" + stopped));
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

}  // namespace
