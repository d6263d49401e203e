// Pinning uploads, on a real scratch drive: what is taken and what is not,
// what the DOS name resolves to meanwhile, what an uploader can still do,
// and the way back, after a stopped run too.
#include "platform/upload_pin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/byte_file.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/end_journal.h"
#include "platform/host_path.h"
#include "testing/started_child.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

class upload_pin_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("upload-pin");
  std::string upload = c + "/UPLOAD";
  short_string<255> error;
  short_string<12> put_as;

  void SetUp() override {
    mkdir(upload.c_str(), 0777);
    mkdir((c + "/BBS").c_str(), 0755);
    setenv("VORKELT_DRIVES", ("C=" + c).c_str(), 1);
    unsetenv("VORKELT_QUIET_SECONDS");
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
    ASSERT_EQ(dos_ok, pin_setup("C:\\BBS\\VORKELT.PIN"));
    ASSERT_EQ(dos_ok, change_dir("C:\\UPLOAD"));
  }
  void TearDown() override {
    pin_put_back(put_as);
    pin_finish();
    ASSERT_EQ(0, chdir("/"));
    remove_tree(c);
  }
  std::string resolved(const char* dos) {
    std::string host;
    EXPECT_EQ(dos_ok, resolve_dos_path(dos, 79, path_existing, host)) << dos;
    return read_file(host);
  }
  // Entries of the target directory other than the private folder.
  int hidden_folders() {
    int n = 0;
    for (const std::string& name : list_names(upload))
      if (name.rfind(".vorkelt-", 0) == 0) ++n;
    return n;
  }
  static std::vector<std::string> list_names(const std::string& dir) {
    std::vector<std::string> names;
    child_options o;
    o.argv = {"ls", "-A", dir};
    child_result r = run_child(o);
    std::string line;
    for (char ch : r.out) {
      if (ch == '\n') {
        names.push_back(line);
        line.clear();
      } else {
        line += ch;
      }
    }
    return names;
  }
};

TEST_F(upload_pin_test, the_name_resolves_to_the_taken_file_whatever_the_uploader_does) {
  write_file(upload + "/FOO.ZIP", "scanned bytes");
  ASSERT_EQ(pin_taken, pin_upload("FOO.ZIP", error)) << error.c_str();
  EXPECT_FALSE(path_exists(upload + "/FOO.ZIP")) << "the upload is out of the uploaders' reach";
  EXPECT_EQ(1, hidden_folders());
  struct stat st;
  ASSERT_EQ(0, stat(getenv("VORKELT_PIN_AT"), &st));
  EXPECT_EQ(upload + "/FOO.ZIP", std::string(getenv("VORKELT_PIN")));

  // An uploader renames a new file over the name, and adds a case twin.
  write_file(upload + "/NEW", "other bytes");
  ASSERT_EQ(0, rename((upload + "/NEW").c_str(), (upload + "/FOO.ZIP").c_str()));
  write_file(upload + "/foo.zip", "twin bytes");
  EXPECT_EQ("scanned bytes", resolved("FOO.ZIP"));
  EXPECT_EQ("scanned bytes", resolved("C:\\UPLOAD\\FOO.ZIP"));
  EXPECT_EQ("scanned bytes", resolved("\\UPLOAD\\..\\UPLOAD\\FOO.ZIP"));
  EXPECT_EQ("twin bytes", resolved("foo.zip")) << "a twin is its own upload";
  EXPECT_FALSE(pin_changed());

  // Back under a free name: nothing replaced, nothing lost.
  EXPECT_EQ(put_back_renamed, pin_put_back(put_as));
  EXPECT_STREQ("FOO~1.ZIP", put_as.c_str());
  EXPECT_EQ("scanned bytes", read_file(upload + "/FOO~1.ZIP"));
  EXPECT_EQ("other bytes", read_file(upload + "/FOO.ZIP"));
  EXPECT_EQ("twin bytes", read_file(upload + "/foo.zip"));
  EXPECT_EQ(nullptr, getenv("VORKELT_PIN"));
  pin_finish();
  EXPECT_EQ(0, hidden_folders());
  EXPECT_FALSE(path_exists(c + "/BBS/VORKELT.PIN"));
}

TEST_F(upload_pin_test, put_back_under_its_own_name_and_nothing_when_published) {
  write_file(upload + "/A.ZIP", "a");
  ASSERT_EQ(pin_taken, pin_upload("A.ZIP", error));
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_EQ("a", read_file(upload + "/A.ZIP"));

  write_file(upload + "/B.ZIP", "b");
  ASSERT_EQ(pin_taken, pin_upload("B.ZIP", error));
  ASSERT_EQ(dos_ok, delete_file("B.ZIP")) << "the move deletes the pinned file by its DOS name";
  EXPECT_EQ(put_back_nothing, pin_put_back(put_as));
  EXPECT_FALSE(path_exists(upload + "/B.ZIP"));
}

TEST_F(upload_pin_test, what_is_never_taken) {
  write_file(c + "/OUTSIDE", "outside the area");
  ASSERT_EQ(0, symlink((c + "/OUTSIDE").c_str(), (upload + "/LINK.ZIP").c_str()));
  ASSERT_EQ(0, mkfifo((upload + "/FIFO.ZIP").c_str(), 0644));
  write_file(upload + "/HARD.ZIP", "two names");
  ASSERT_EQ(0, link((upload + "/HARD.ZIP").c_str(), (c + "/HARDLINK").c_str()));
  write_file(upload + "/BUSY.ZIP", "still arriving");
  int writer = open((upload + "/BUSY.ZIP").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  mkdir((upload + "/DIR.ZIP").c_str(), 0755);
  write_file(upload + "/CON.ZIP", "a device's name");
  struct {
    const char* name;
    pin_outcome outcome;
  } cases[] = {
      {"LINK.ZIP", pin_not_regular}, {"FIFO.ZIP", pin_not_regular},   {"DIR.ZIP", pin_not_regular},
      {"HARD.ZIP", pin_linked},      {"BUSY.ZIP", pin_being_written}, {"NONE.ZIP", pin_gone},
      {"CON.ZIP", pin_device_name},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.outcome, pin_upload(k.name, error)) << k.name;
    EXPECT_EQ(nullptr, getenv("VORKELT_PIN")) << k.name;
  }
  close(writer);
  EXPECT_EQ("still arriving", read_file(upload + "/BUSY.ZIP"));
  EXPECT_EQ("two names", read_file(upload + "/HARD.ZIP"));

  // The quiet period leaves what changed just now.
  setenv("VORKELT_QUIET_SECONDS", "3600", 1);
  EXPECT_EQ(pin_too_recent, pin_upload("BUSY.ZIP", error));
  unsetenv("VORKELT_QUIET_SECONDS");
  EXPECT_EQ(pin_taken, pin_upload("BUSY.ZIP", error)) << "taken once the writer is gone";
}

// The search's look ahead: what the entry says, with nothing opened,
// leased, moved or pinned; what only the lease can tell is left to the take.
TEST_F(upload_pin_test, the_judgement_before_the_take_touches_nothing) {
  write_file(c + "/OUTSIDE", "outside the area");
  ASSERT_EQ(0, symlink((c + "/OUTSIDE").c_str(), (upload + "/LINK.ZIP").c_str()));
  ASSERT_EQ(0, mkfifo((upload + "/FIFO.ZIP").c_str(), 0644));
  mkdir((upload + "/DIR.ZIP").c_str(), 0755);
  write_file(upload + "/HARD.ZIP", "two names");
  ASSERT_EQ(0, link((upload + "/HARD.ZIP").c_str(), (c + "/HARDLINK").c_str()));
  write_file(upload + "/GOOD.ZIP", "screenable");
  write_file(upload + "/COM5.ZIP", "no device");
  write_file(upload + "/nul.arj", "a device's name");
  write_file(upload + "/BUSY.ZIP", "still arriving");
  int writer = open((upload + "/BUSY.ZIP").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  struct {
    const char* name;
    const char* quiet_seconds;  // VORKELT_QUIET_SECONDS, null for none
    pin_outcome outcome;
  } cases[] = {
      {"GOOD.ZIP", nullptr, pin_taken},
      {"good.zip", nullptr, pin_taken},
      {"C:\\UPLOAD\\GOOD.ZIP", nullptr, pin_taken},
      {"COM5.ZIP", nullptr, pin_taken},
      {"BUSY.ZIP", nullptr, pin_taken},  // a writer shows only to the lease
      {"LINK.ZIP", nullptr, pin_not_regular},
      {"FIFO.ZIP", nullptr, pin_not_regular},
      {"DIR.ZIP", nullptr, pin_not_regular},
      {"HARD.ZIP", nullptr, pin_linked},
      {"NUL.ARJ", nullptr, pin_device_name},
      {"C:\\UPLOAD\\NUL.ARJ", nullptr, pin_device_name},
      {"CON.ZIP", nullptr, pin_device_name},  // by its name alone, there or not
      {"NONE.ZIP", nullptr, pin_gone},
      {"GOOD.ZIP", "3600", pin_too_recent},
      {"GOOD.ZIP", "0", pin_taken},
      {"HARD.ZIP", "3600", pin_linked},
      {"NUL.ARJ", "3600", pin_device_name},
  };
  for (const auto& k : cases) {
    if (k.quiet_seconds != nullptr)
      setenv("VORKELT_QUIET_SECONDS", k.quiet_seconds, 1);
    else
      unsetenv("VORKELT_QUIET_SECONDS");
    EXPECT_EQ(k.outcome, pin_judge(k.name)) << k.name << " quiet " << (k.quiet_seconds ? k.quiet_seconds : "off");
  }
  unsetenv("VORKELT_QUIET_SECONDS");
  EXPECT_EQ(nullptr, getenv("VORKELT_PIN"));
  EXPECT_EQ(0, hidden_folders()) << "no private folder for a look";
  EXPECT_EQ("screenable", read_file(upload + "/GOOD.ZIP"));
  // What only the lease tells is the take's to find.
  EXPECT_EQ(pin_being_written, pin_upload("BUSY.ZIP", error));
  close(writer);
  EXPECT_EQ(pin_taken, pin_upload("GOOD.ZIP", error)) << error.c_str();
}

TEST_F(upload_pin_test, a_writer_reaching_the_taken_file_is_seen) {
  write_file(upload + "/W.ZIP", "scanned");
  ASSERT_EQ(pin_taken, pin_upload("W.ZIP", error));
  EXPECT_FALSE(pin_changed());
  // Whoever still reaches the inode: the open breaks the lease.
  int fd = open(getenv("VORKELT_PIN_AT"), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
  EXPECT_TRUE(pin_changed());
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
}

TEST_F(upload_pin_test, the_screeners_own_writes_after_the_watch_are_not_changes) {
  write_file(upload + "/R.ZIP", "before");
  ASSERT_EQ(pin_taken, pin_upload("R.ZIP", error));
  pin_end_watch();
  write_file(getenv("VORKELT_PIN_AT"), "re-commented");
  EXPECT_FALSE(pin_changed());
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_EQ("re-commented", read_file(upload + "/R.ZIP"));
}

TEST_F(upload_pin_test, a_stopped_run_leaves_a_record_the_next_run_puts_back) {
  write_file(upload + "/KEPT.ZIP", "kept");
  started_child child;
  pid_t pid = fork_child(child, child_output_inherit, false);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    short_string<255> e;
    _exit(pin_upload("KEPT.ZIP", e) == pin_taken ? 0 : 1);  // ends with the upload pinned
  }
  child_end end = wait_child(child);
  ASSERT_TRUE(end.exited && end.exit_code == 0);
  ASSERT_FALSE(path_exists(upload + "/KEPT.ZIP"));
  write_file(upload + "/KEPT.ZIP", "an upload of the same name, meanwhile");
  write_file(upload + "/kept~1.zip", "a twin of the free name");

  short_string<12> name;
  EXPECT_EQ(1, pin_recover_one(name, put_as, error)) << error.c_str();
  EXPECT_STREQ("KEPT.ZIP", name.c_str());
  EXPECT_STREQ("KEPT~2.ZIP", put_as.c_str()) << "a free name is free in any letter case";
  EXPECT_EQ("kept", read_file(upload + "/KEPT~2.ZIP"));
  EXPECT_EQ("an upload of the same name, meanwhile", read_file(upload + "/KEPT.ZIP"));
  EXPECT_EQ(0, pin_recover_one(name, put_as, error));
  EXPECT_EQ(0, hidden_folders());
  EXPECT_FALSE(path_exists(c + "/BBS/VORKELT.PIN"));
}

TEST_F(upload_pin_test, a_planted_folder_is_never_taken_for_the_screeners_own) {
  write_file(upload + "/P.ZIP", "p");
  ASSERT_EQ(pin_taken, pin_upload("P.ZIP", error));
  std::string folder = std::string(getenv("VORKELT_PIN_AT"));
  ASSERT_EQ(put_back_same, pin_put_back(put_as));
  pin_finish();
  // A record that names a folder an uploader made (not 0700).
  std::string record = read_file(c + "/BBS/VORKELT.PIN");
  EXPECT_TRUE(record.empty());
  mkdir((upload + "/.vorkelt-EVIL00").c_str(), 0777);
  chmod((upload + "/.vorkelt-EVIL00").c_str(), 0777);
  write_file(upload + "/.vorkelt-EVIL00/X.ZIP", "planted");
  write_file(c + "/BBS/VORKELT.PIN", "vorkelt pinned uploads 1\n" + upload + "\n.vorkelt-EVIL00\n1 2\n");
  short_string<12> name;
  EXPECT_EQ(-1, pin_recover_one(name, put_as, error));
  EXPECT_FALSE(path_exists(upload + "/X.ZIP"));
  EXPECT_EQ("planted", read_file(upload + "/.vorkelt-EVIL00/X.ZIP"));
}

}  // namespace

namespace {

// A re-comment stopped halfway leaves the journal of the upload's old end:
// the screener, after the program, puts that end back; an end that cannot
// be put back holds the upload; a stopped run's recovery puts it back
// before the upload goes home.
TEST_F(upload_pin_test, a_re_comment_stopped_halfway_is_undone) {
  const std::string original = std::string(3000, 'u') + "OLD END";
  write_file(upload + "/R.ZIP", original);
  ASSERT_EQ(pin_taken, pin_upload("R.ZIP", error));
  pin_end_watch();
  std::string at = getenv("VORKELT_PIN_AT");
  end_rewrite rewrite;
  std::string why;
  ASSERT_TRUE(begin_end_rewrite(at, 3000, "NEW", rewrite, why)) << why;
  close(rewrite.fd);  // stopped here
  EXPECT_TRUE(pin_settle_end());
  EXPECT_FALSE(pin_changed());
  EXPECT_EQ(original, read_file(at));
  EXPECT_FALSE(pin_settle_end()) << "nothing left to put back";

  unlink(end_journal_path(at).c_str());
  ASSERT_EQ(0, mkdir(end_journal_path(at).c_str(), 0700));  // a journal that cannot be read
  EXPECT_FALSE(pin_settle_end());
  EXPECT_TRUE(pin_changed()) << "an end in doubt is never published";
  rmdir(end_journal_path(at).c_str());
}

TEST_F(upload_pin_test, a_stopped_run_puts_back_the_old_end_before_the_upload) {
  const std::string original = std::string(3000, 'k') + "OLD END";
  write_file(upload + "/KEPT.ZIP", original);
  started_child child;
  pid_t pid = fork_child(child, child_output_inherit, false);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    short_string<255> e;
    if (pin_upload("KEPT.ZIP", e) != pin_taken) _exit(1);
    pin_end_watch();
    end_rewrite rewrite;
    std::string why;
    _exit(begin_end_rewrite(getenv("VORKELT_PIN_AT"), 3000, "NEW END, HALF", rewrite, why) ? 0 : 2);
  }
  child_end end = wait_child(child);
  ASSERT_TRUE(end.exited && end.exit_code == 0);
  short_string<12> name;
  EXPECT_EQ(1, pin_recover_one(name, put_as, error)) << error.c_str();
  EXPECT_EQ(original, read_file(upload + "/KEPT.ZIP"));
  EXPECT_EQ(0, pin_recover_one(name, put_as, error));
  EXPECT_EQ(0, hidden_folders());
}

// A re-comment offered its new end: the upload stays as it was on the
// disk while the screener reads it with the new end (what the move
// copies); the end is written into the upload only when it goes back, and a
// stop puts back the upload as it was.
TEST_F(upload_pin_test, an_offered_re_comment_is_read_by_the_move_and_kept_only_by_a_put_back) {
  const std::string original = std::string(3000, 'h') + "OLD END";
  const std::string recommented = original.substr(0, 3000) + "NEW, LONGER END";
  enum ending { put_back, published, stop };
  for (ending e : {put_back, published, stop}) {
    write_file(upload + "/H.ZIP", original);
    started_child child;
    pid_t pid = fork_child(child, child_output_inherit, false);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      short_string<255> why_not;
      if (pin_upload("H.ZIP", why_not) != pin_taken) _exit(1);
      pin_end_watch();
      std::string at = getenv("VORKELT_PIN_AT");
      std::string why;
      if (!offer_end_rewrite(at, 3000, "NEW, LONGER END", why)) _exit(2);
      if (pin_settle_end() || read_file(at) != original) _exit(3);
      // Read through the layer in the move's small pieces.
      byte_file f;
      if (byte_open_existing(f, "H.ZIP") != dos_ok) _exit(4);
      std::string seen;
      char piece[7];
      int got = 0;
      while (byte_read(f, piece, sizeof piece, got) == dos_ok && got > 0) seen.append(piece, got);
      byte_close(f);
      if (seen != recommented) _exit(5);
      if (e == published && unlink(at.c_str()) != 0) _exit(6);
      if (e == stop) end_process(0);
      short_string<12> as;
      put_back_outcome outcome = pin_put_back(as);
      if (outcome != (e == published ? put_back_nothing : put_back_same)) _exit(7);
      pin_finish();
      _exit(0);
    }
    child_end end = wait_child(child);
    ASSERT_TRUE(end.exited) << e;
    ASSERT_EQ(0, end.exit_code) << e;
    if (e == published) {
      EXPECT_FALSE(path_exists(upload + "/H.ZIP"));
    } else {
      EXPECT_EQ(e == put_back ? recommented : original, read_file(upload + "/H.ZIP")) << e;
    }
    // Whatever the stop left behind, the next run finds nothing to undo.
    short_string<12> name;
    EXPECT_EQ(0, pin_recover_one(name, put_as, error)) << e << " " << error.c_str();
    EXPECT_EQ(0, hidden_folders()) << e;
    if (e != published) {
      EXPECT_EQ(e == put_back ? recommented : original, read_file(upload + "/H.ZIP")) << e;
    }
    unlink((upload + "/H.ZIP").c_str());
  }
}

// A kept upload whose offered end cannot be written in goes back as it
// came, and says so, so that no log entry calls it re-commented.
TEST_F(upload_pin_test, a_kept_upload_whose_new_end_cannot_be_written_goes_back_as_it_came) {
  const std::string original = std::string(3000, 'w') + "OLD END";
  write_file(upload + "/W.ZIP", original);
  ASSERT_EQ(pin_taken, pin_upload("W.ZIP", error));
  pin_end_watch();
  std::string at = getenv("VORKELT_PIN_AT");
  std::string why;
  ASSERT_TRUE(offer_end_rewrite(at, 3000, "NEW END", why)) << why;
  EXPECT_FALSE(pin_settle_end());
  // Nothing of ours can be written under the journal's name now.
  ASSERT_EQ(0, unlink(end_journal_path(at).c_str()));
  ASSERT_EQ(0, mkdir(end_journal_path(at).c_str(), 0700));
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_TRUE(pin_end_not_written());
  EXPECT_EQ(original, read_file(upload + "/W.ZIP"));
  ASSERT_EQ(0, rmdir(end_journal_path(at).c_str()));

  write_file(upload + "/V.ZIP", original);
  ASSERT_EQ(pin_taken, pin_upload("V.ZIP", error));
  pin_end_watch();
  at = getenv("VORKELT_PIN_AT");
  ASSERT_TRUE(offer_end_rewrite(at, 3000, "NEW END", why)) << why;
  EXPECT_FALSE(pin_settle_end());
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_FALSE(pin_end_not_written());
  EXPECT_EQ(original.substr(0, 3000) + "NEW END", read_file(upload + "/V.ZIP"));
}

}  // namespace
