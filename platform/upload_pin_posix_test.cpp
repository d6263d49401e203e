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
#include <vector>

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

// The uploader keeps a handle that cannot write (O_PATH), or gives the
// inode a second name through it, and reopens it for writing once the
// scan and the test are over: at the re-comment, during the move's copy.
// Each reopening is seen up to the put back, whatever the chain did
// meanwhile (an offered end, the move's read through the layer).
TEST_F(upload_pin_test, a_writer_coming_back_through_a_kept_handle_is_seen_until_the_put_back) {
  enum way { reopen_handle, second_name };
  for (way w : {reopen_handle, second_name}) {
    SCOPED_TRACE(w == reopen_handle ? "through the kept handle" : "through a second name");
    const std::string original = std::string(3000, 'o') + "OLD END";
    write_file(upload + "/O.ZIP", original);
    int kept = open((upload + "/O.ZIP").c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(pin_taken, pin_upload("O.ZIP", error));
    std::string at = getenv("VORKELT_PIN_AT");
    std::string why;
    ASSERT_TRUE(offer_end_rewrite(at, 3000, "NEW END", why)) << why;
    EXPECT_FALSE(pin_settle_end());
    byte_file f;
    ASSERT_EQ(dos_ok, byte_open_existing(f, "O.ZIP")) << "the move's open";
    char piece[64];
    int got = 0;
    EXPECT_EQ(dos_ok, byte_read(f, piece, sizeof piece, got));
    EXPECT_FALSE(pin_changed()) << "the screener's own reads are no change";
    std::string reopen = "/proc/self/fd/" + std::to_string(kept);
    if (w == second_name) {
      ASSERT_EQ(0, linkat(AT_FDCWD, reopen.c_str(), AT_FDCWD, (upload + "/SECOND").c_str(), AT_SYMLINK_FOLLOW));
      reopen = upload + "/SECOND";
    }
    int writer = open(reopen.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    EXPECT_TRUE(pin_changed());
    byte_close(f);
    close(kept);
    unlink((upload + "/SECOND").c_str());
    EXPECT_EQ(put_back_same, pin_put_back(put_as));
    pin_finish();
    unlink((upload + "/O.ZIP").c_str());
  }
}

// A re-comment that writes a whole new archive puts a file of the
// screener's own under the upload's name: that file is watched from then
// on, and the uploader's old inode no longer matters.
TEST_F(upload_pin_test, a_whole_new_file_put_in_the_uploads_place_is_watched_in_its_turn) {
  write_file(upload + "/A.ARJ", "uploaded");
  int kept = open((upload + "/A.ARJ").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(pin_taken, pin_upload("A.ARJ", error));
  std::string at = getenv("VORKELT_PIN_AT");
  std::string copy = at.substr(0, at.rfind('/')) + "/.copy";
  write_file(copy, "re-commented");
  ASSERT_EQ(0, rename(copy.c_str(), at.c_str()));
  EXPECT_FALSE(pin_settle_end());
  EXPECT_FALSE(pin_changed()) << "the screener's own copy in place of the upload";
  int old_writer = open(("/proc/self/fd/" + std::to_string(kept)).c_str(), O_WRONLY | O_NONBLOCK);
  if (old_writer >= 0) close(old_writer);
  EXPECT_FALSE(pin_changed()) << "the old inode is no longer what is read";
  int writer = open(at.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  EXPECT_TRUE(pin_changed()) << "the new file is watched";
  close(kept);
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_EQ("re-commented", read_file(upload + "/A.ARJ"));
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

// Nothing rewrites the pinned upload in place: the lease refuses the
// rewrite and counts the attempt as a change. A journal beside it that
// cannot be read leaves its end in doubt, which holds it too. A journal
// that a run stopped halfway through an in-place rewrite left in the
// private folder is undone by the next run before the upload goes home.
TEST_F(upload_pin_test, an_in_place_rewrite_of_the_pinned_upload_is_refused_and_seen) {
  const std::string original = std::string(3000, 'u') + "OLD END";
  write_file(upload + "/R.ZIP", original);
  ASSERT_EQ(pin_taken, pin_upload("R.ZIP", error));
  std::string at = getenv("VORKELT_PIN_AT");
  end_rewrite rewrite;
  std::string why;
  EXPECT_FALSE(begin_end_rewrite(at, 3000, "NEW", rewrite, why));
  EXPECT_FALSE(pin_settle_end());
  EXPECT_EQ(original, read_file(at));
  EXPECT_TRUE(pin_changed()) << "written while pinned: never published, whoever wrote";
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_EQ(original, read_file(upload + "/R.ZIP"));

  ASSERT_EQ(pin_taken, pin_upload("R.ZIP", error));
  at = getenv("VORKELT_PIN_AT");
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
    _exit(pin_upload("KEPT.ZIP", e) == pin_taken ? 0 : 1);  // ends with the upload pinned
  }
  child_end end = wait_child(child);
  ASSERT_TRUE(end.exited && end.exit_code == 0);
  // The stopped run was halfway through rewriting the end in place.
  std::string folder;
  for (const std::string& name : list_names(upload))
    if (name.rfind(".vorkelt-", 0) == 0) folder = upload + "/" + name;
  ASSERT_FALSE(folder.empty());
  end_rewrite rewrite;
  std::string why;
  ASSERT_TRUE(begin_end_rewrite(folder + "/KEPT.ZIP", 3000, "NEW END, HALF", rewrite, why)) << why;
  close(rewrite.fd);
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
  at = getenv("VORKELT_PIN_AT");
  ASSERT_TRUE(offer_end_rewrite(at, 3000, "NEW END", why)) << why;
  EXPECT_FALSE(pin_settle_end());
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_FALSE(pin_end_not_written());
  EXPECT_EQ(original.substr(0, 3000) + "NEW END", read_file(upload + "/V.ZIP"));
}

}  // namespace

namespace {

// A stopped run leaves its private folder with the upload, the work
// directory and what the archivers made there (arj's temporary file, a
// link an archive extracted): only the recorded upload goes back, the rest
// is cleared away without following anything, and is said to be.
TEST_F(upload_pin_test, recovery_puts_back_only_recorded_uploads_and_clears_the_rest) {
  write_file(upload + "/KEPT.ZIP", "kept");
  std::string outside = c + "/PRECIOUS.DAT";
  write_file(outside, "precious");
  started_child child;
  pid_t pid = fork_child(child, child_output_inherit, false);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    short_string<255> e;
    if (pin_own_name("C:\\UPLOAD\\WORK", e) != dos_ok || make_dir("C:\\UPLOAD\\WORK") != dos_ok) _exit(1);
    if (pin_upload("KEPT.ZIP", e) != pin_taken) _exit(2);
    std::string at = getenv("VORKELT_OWN_AT");
    write_file(at + "/ARJTEMP.$00", "arj's temporary file");
    write_file(at + "/WORK/A.EXE", "member");
    if (symlink(outside.c_str(), (at + "/WORK/LINK.EXE").c_str()) != 0) _exit(3);
    if (symlink(c.c_str(), (at + "/WORK/DIR").c_str()) != 0) _exit(4);
    _exit(0);  // stopped with all of it in place
  }
  child_end end = wait_child(child);
  ASSERT_TRUE(end.exited && end.exit_code == 0) << end.exit_code;
  std::string folder;
  for (const std::string& name : list_folder(upload))
    if (name.rfind(".vorkelt-", 0) == 0) folder = name;
  ASSERT_FALSE(folder.empty());

  short_string<12> name;
  EXPECT_EQ(1, pin_recover_one(name, put_as, error)) << error.c_str();
  EXPECT_STREQ("KEPT.ZIP", name.c_str());
  EXPECT_EQ(2, pin_recover_one(name, put_as, error));
  EXPECT_EQ("C:\\UPLOAD\\" + folder, std::string(error.c_str()));
  EXPECT_EQ(0, pin_recover_one(name, put_as, error));
  EXPECT_EQ(std::vector<std::string>{"KEPT.ZIP"}, list_folder(upload)) << "nothing but the upload goes back";
  EXPECT_EQ("kept", read_file(upload + "/KEPT.ZIP"));
  EXPECT_EQ("precious", read_file(outside));
  EXPECT_TRUE(path_exists(c + "/BBS"));
  EXPECT_FALSE(path_exists(c + "/BBS/VORKELT.PIN"));
}

// All its names taken while it was screened, a held upload cannot go
// back: it stays in its folder, recorded; the next batch's folder is
// recorded beside it, not over it; every run tries again, and once a name
// is free it goes back.
TEST_F(upload_pin_test, an_upload_that_cannot_go_back_stays_recorded_until_it_can) {
  write_file(upload + "/ABCDEFGH.ZIP", "held upload");
  ASSERT_EQ(pin_taken, pin_upload("ABCDEFGH.ZIP", error)) << error.c_str();
  write_file(upload + "/ABCDEFGH.ZIP", "a new upload of that name");
  std::vector<std::string> taken;
  for (int n = 1; n < 100000; ++n) {
    std::string suffix = "~" + std::to_string(n);
    std::string name = std::string("ABCDEFGH").substr(0, 8 - suffix.size()) + suffix + ".ZIP";
    int fd = open((upload + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
    if (n == 1) taken.push_back(name);
  }
  EXPECT_EQ(put_back_failed, pin_put_back(put_as));
  pin_finish();
  std::string record = read_file(c + "/BBS/VORKELT.PIN");
  EXPECT_NE(std::string::npos, record.find(" ABCDEFGH.ZIP\n")) << record;

  // The next batch of the same run.
  write_file(upload + "/NEXT.ZIP", "next");
  ASSERT_EQ(pin_taken, pin_upload("NEXT.ZIP", error)) << error.c_str();
  EXPECT_NE(std::string::npos, read_file(c + "/BBS/VORKELT.PIN").find(" ABCDEFGH.ZIP\n"))
      << "a later folder's record keeps the held upload's";
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  pin_finish();
  EXPECT_NE(std::string::npos, read_file(c + "/BBS/VORKELT.PIN").find(" ABCDEFGH.ZIP\n"));

  // The next run: still no name free.
  short_string<12> name;
  EXPECT_EQ(-1, pin_recover_one(name, put_as, error));
  std::string line = error.c_str();
  EXPECT_NE(std::string::npos, line.find("ABCDEFGH.ZIP cannot go back into C:\\UPLOAD")) << line;
  EXPECT_NE(std::string::npos, line.find("it stays in C:\\UPLOAD\\.vorkelt-")) << line;
  EXPECT_EQ(0, pin_recover_one(name, put_as, error));
  EXPECT_NE(std::string::npos, read_file(c + "/BBS/VORKELT.PIN").find(" ABCDEFGH.ZIP\n"));

  // A run after the uploader let one name go.
  ASSERT_EQ(0, unlink((upload + "/" + taken[0]).c_str()));
  EXPECT_EQ(1, pin_recover_one(name, put_as, error)) << error.c_str();
  EXPECT_STREQ(taken[0].c_str(), put_as.c_str());
  EXPECT_EQ("held upload", read_file(upload + "/" + taken[0]));
  EXPECT_EQ(0, pin_recover_one(name, put_as, error));
  EXPECT_EQ(0, hidden_folders());
  EXPECT_FALSE(path_exists(c + "/BBS/VORKELT.PIN"));
}

// The private folder renamed away by the uploader who owns the target
// directory: nothing is reached through its name, and it goes at the end
// all the same, from wherever it is now.
TEST_F(upload_pin_test, the_private_folder_renamed_away_changes_nothing_reached_through_it) {
  write_file(upload + "/R.ZIP", "screened bytes");
  ASSERT_EQ(dos_ok, pin_own_name("C:\\UPLOAD\\WORK", error)) << error.c_str();
  ASSERT_EQ(dos_ok, make_dir("C:\\UPLOAD\\WORK"));
  ASSERT_EQ(pin_taken, pin_upload("R.ZIP", error));
  std::string folder;
  for (const std::string& name : list_folder(upload))
    if (name.rfind(".vorkelt-", 0) == 0) folder = name;
  ASSERT_EQ(0, rename((upload + "/" + folder).c_str(), (c + "/AWAY").c_str()));
  ASSERT_EQ(0, mkdir((upload + "/" + folder).c_str(), 0700));
  ASSERT_EQ(0, mkdir((upload + "/" + folder + "/WORK").c_str(), 0700));
  write_file(upload + "/" + folder + "/R.ZIP", "planted bytes");
  EXPECT_EQ("screened bytes", resolved("C:\\UPLOAD\\R.ZIP"));
  byte_file f;
  ASSERT_EQ(dos_ok, byte_create(f, "C:\\UPLOAD\\WORK\\A.EXE"));
  byte_close(f);
  EXPECT_TRUE(path_exists(c + "/AWAY/WORK/A.EXE")) << "the member went into the screener's own folder";
  EXPECT_FALSE(path_exists(upload + "/" + folder + "/WORK/A.EXE"));
  ASSERT_EQ(dos_ok, delete_file("C:\\UPLOAD\\WORK\\A.EXE"));
  ASSERT_EQ(dos_ok, remove_dir("C:\\UPLOAD\\WORK"));
  EXPECT_EQ(put_back_same, pin_put_back(put_as));
  EXPECT_EQ("screened bytes", read_file(upload + "/R.ZIP"));
  pin_finish();
  EXPECT_FALSE(path_exists(c + "/AWAY")) << "the private folder goes from where it is now";
  EXPECT_EQ("planted bytes", read_file(upload + "/" + folder + "/R.ZIP")) << "the planted one is left alone";
  EXPECT_FALSE(path_exists(c + "/BBS/VORKELT.PIN"));
}

TEST_F(upload_pin_test, a_damaged_record_is_kept_aside_and_said) {
  write_file(c + "/BBS/VORKELT.PIN", "");
  short_string<12> name;
  EXPECT_EQ(-1, pin_recover_one(name, put_as, error));
  EXPECT_EQ("its record is damaged: kept as C:\\BBS\\VORKELT.PIN.damaged", std::string(error.c_str()));
  EXPECT_EQ(0, pin_recover_one(name, put_as, error));
  EXPECT_TRUE(path_exists(c + "/BBS/VORKELT.PIN.damaged"));
  EXPECT_FALSE(path_exists(c + "/BBS/VORKELT.PIN"));
}

}  // namespace
