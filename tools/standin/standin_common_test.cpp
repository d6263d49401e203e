// The stand-ins' shared services, on real folders and real child processes.
#include "tools/standin/standin_common.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

// mkdtemp writes the final name over the XXXXXX in place, so it needs a writable buffer ending in
// NUL. The caller owns the new folder and hands it to remove_all. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
std::string scratch(const char* tag) {
  std::string pattern = std::string("/tmp/vorkelt-common-") + tag + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  EXPECT_NE(nullptr, mkdtemp(name.data()));
  return name.data();
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Goes through run_child, so a broken output capture shows up here too. -A lists dot names as
// well, so a leftover hidden copy is noticed. The order is that of ls, which follows the locale;
// sort before comparing several names.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  child_spec job;
  job.argv = {"ls", "-A", dir};
  child_result r = run_child(job);
  std::string line;
  for (char c : r.out) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return out;
}

// The result is ignored: a failed cleanup does not fail the test that called it.
void remove_all(const std::string& dir) {
  child_spec job;
  job.argv = {"rm", "-rf", dir};
  run_child(job);
}

// In the backspace case the four \b erase " 10%", leaving "Testing x", and " 100%" follows. In the
// CR case only the text after the CR remains, since it overwrote the rest on a screen.
TEST(OutputLines, ProgressBackspacesAndLineEnds) {
  struct line_case {
    const char* label;
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"LF lines", "one\ntwo\n", {"one", "two"}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"empty lines dropped", "\n\none\n\n", {"one"}},
      {"CR overwrites", "a.com\t- Melting\ra.com\t- Melted\n", {"a.com\t- Melted"}},
      {"backspaces erase", "Testing x 10%\b\b\b\b 100%\n", {"Testing x 100%"}},
      {"trailing blanks cut, controls escaped", "ok  \x07\x1b   \n", {"ok  \\x07\\x1B"}},
      {"bytes above ASCII escaped", "GAME.\xef\xbc\xa5XE  OK\n", {"GAME.\\xEF\\xBC\\xA5XE  OK"}},
      {"last line without end", "tail", {"tail"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, output_lines(c.in)) << c.label;
}

// With fallback 7 and range 1..100, "0" and "101" sit just outside either end. "-3" and " 5" are
// forms strtoull would take, and the long row of nines does not fit 64 bits, so it must be refused
// and not wrapped or clamped.
TEST(Settings, NumbersAreCheckedAndNamed) {
  struct setting_case {
    const char* value;  // nullptr: unset
    bool ok;
    uint64_t result;
  } cases[] = {
      {nullptr, true, 7}, {"", true, 7}, {"12", true, 12}, {"0", false, 0}, {"101", false, 0},
      {"abc", false, 0}, {"-3", false, 0}, {"1e3", false, 0}, {" 5", false, 0}, {"99999999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // Unset and set to the empty string are two different states of the environment; both must
    // give the fallback 7.
    if (c.value == nullptr) unsetenv("VORKELT_TEST_SETTING");
    else setenv("VORKELT_TEST_SETTING", c.value, 1);
    uint64_t v = 0;
    std::string error;
    bool ok = read_number_setting("VORKELT_TEST_SETTING", 7, 1, 100, v, error);
    // Streaming a null char pointer is undefined, hence the "(unset)" text for that case.
    EXPECT_EQ(c.ok, ok) << (c.value ? c.value : "(unset)");
    if (ok) {
      EXPECT_EQ(c.result, v);
    } else {
      EXPECT_NE(std::string::npos, error.find("VORKELT_TEST_SETTING")) << error;
    }
  }
  unsetenv("VORKELT_TEST_SETTING");
}

TEST(Limits, EachLimitNamesItself) {
  // The limits are set so that each failing case breaks just one. 100 MiB + 1 from 50 MiB is a
  // ratio of about 2, so only the total trips; 60 MiB from 1 MiB is under the total but over ratio
  // 50.
  standin_limits limits;
  limits.max_members = 10;
  limits.max_total_size = 100u << 20;
  limits.max_ratio = 50;
  struct limit_case {
    archive_facts facts;
    const char* named;  // nullptr: within limits
  } cases[] = {
      {{10, 1000, 100}, nullptr},
      {{11, 1000, 100}, "VORKELT_MAX_MEMBERS"},
      {{1, (100u << 20) + 1, 50u << 20}, "VORKELT_MAX_TOTAL_SIZE"},
      {{1, 60u << 20, 1u << 20}, "VORKELT_MAX_RATIO"},
      {{1, 1u << 20, 10}, nullptr},  // under the ratio floor: a tiny well-packed archive passes
      {{1, 2u << 20, 0}, "VORKELT_MAX_RATIO"},
  };
  // Ten members are exactly at the limit and pass. A total of exactly 1 MiB is not over the floor,
  // so its ratio of about 104857 is not looked at. An archive size of 0 with 2 MiB declared must
  // be refused without dividing by zero.
  for (const auto& c : cases) {
    std::string reason;
    bool ok = check_limits(c.facts, limits, "FOO.ZIP", reason);
    EXPECT_EQ(c.named == nullptr, ok) << reason;
    if (c.named != nullptr) {
      EXPECT_NE(std::string::npos, reason.find(c.named)) << reason;
    }
  }
}

// In "X[1].OVR" only the "[" is wrapped, as "[[]"; a "]" with no open bracket before it stands for
// itself. The bracket form doubles letters and leaves digits, dots and wildcards alone, while the
// lower-case form does not escape "[" at all.
TEST(Masks, Translations) {
  struct mask_case {
    const char* dos;
    const char* unzip;
    const char* bracket;
    const char* lower;
  } cases[] = {
      {"*.*", "*", "*", "*"},
      {"*.com", "*.com", "*.[cC][oO][mM]", "*.com"},
      {"A?.EXE", "A?.EXE", "[aA]?.[eE][xX][eE]", "a?.exe"},
      {"X[1].OVR", "X[[]1].OVR", "[xX][[]1].[oO][vV][rR]", "x[1].ovr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.unzip, mask_for_unzip(c.dos));
    EXPECT_EQ(c.bracket, mask_bracket_form(c.dos));
    EXPECT_EQ(c.lower, mask_lower(c.dos));
  }
  std::string error;
  EXPECT_TRUE(check_mask("*.com", error));
  EXPECT_FALSE(check_mask("-d", error));
  EXPECT_FALSE(check_mask("", error));
}

// ".." counts only as a whole component, so "A..B.EXE" and "..A.EXE" stay inside. A backslash
// separates here although Linux takes it as an ordinary character of a name.
TEST(MemberNames, ThoseThatLeaveTheirFolder) {
  struct name_case {
    const char* name;
    bool leaves;
  } cases[] = {
      {"A.COM", false}, {"SUB/A.COM", false}, {"SUB\\A.COM", false}, {"A..B.EXE", false}, {"..A.EXE", false},
      {"../A.COM", true}, {"..\\A.COM", true}, {"SUB/../../A.COM", true}, {"/etc/A.COM", true},
      {"\\A.COM", true}, {"C:A.COM", true}, {"..", true}, {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.leaves, member_name_leaves_folder(c.name)) << c.name;
}

// Lengths are passed explicitly because a string built from a bare literal ends at its first NUL,
// which would cut the ARJ head to three bytes and the empty ARC to one. Method byte 0x08 lies
// within 0..20, 0x7F (127) does not.
TEST(Content, SniffTable) {
  struct sniff_case {
    std::string head;
    archive_kind kind;
  } cases[] = {
      {std::string("PK\x03\x04rest", 8), kind_zip},
      {std::string("PK\x05\x06", 4), kind_zip},
      {std::string("\x60\xEA\x20\x00", 4), kind_arj},
      {std::string("\x1f\x3b-lh0-", 7), kind_lzh},
      {std::string("\x1a\x3b-lh5-", 7), kind_lzh},  // an LZH header length of 26 is no ARC mark
      {std::string("\x1f\x3b-pm2-", 7), kind_lzh},
      {std::string("\x1a\x08NAME", 6), kind_arc},
      {std::string("\x1a\x00", 2), kind_arc},
      {std::string("\x1a\x7f", 2), kind_unknown},
      {"MZ\x90", kind_unknown},
      {"", kind_unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.kind, sniff_archive_kind(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()))
        << c.head;
  std::string dir = scratch("sniff");
  put(dir + "/EMPTY.ZIP", "");
  put(dir + "/ARJ.ZIP", std::string("\x60\xEA\x20\x00", 4));
  std::string reason;
  // An empty file gets a reason of its own instead of an unknown kind. The second file shows that
  // content decides over the extension: ARJ.ZIP fails as zip and passes as ARJ.
  EXPECT_FALSE(check_content_kind(dir + "/EMPTY.ZIP", kind_zip, "EMPTY.ZIP", reason));
  EXPECT_EQ("EMPTY.ZIP is empty", reason);
  EXPECT_FALSE(check_content_kind(dir + "/ARJ.ZIP", kind_zip, "ARJ.ZIP", reason));
  EXPECT_EQ("ARJ.ZIP is not a zip archive (its content is an ARJ archive)", reason);
  EXPECT_TRUE(check_content_kind(dir + "/ARJ.ZIP", kind_arj, "ARJ.ZIP", reason));
  remove_all(dir);
}

TEST(Sanitiser, LeavesOnlyOrdinaryFilesTheDosSideCanSee) {
  std::string dir = scratch("sanitise");
  std::string outside = scratch("outside");
  put(outside + "/TARGET.TXT", "outside");
  // 0600 differs from the 0644 the sanitiser sets, so a chmod that went through the link or the
  // hard link would show in the check at the end.
  chmod((outside + "/TARGET.TXT").c_str(), 0600);
  put(dir + "/GOOD.EXE", "g");
  put(dir + "/LOCKED.COM", "l");
  chmod((dir + "/LOCKED.COM").c_str(), 0);
  put(dir + "/RO.EXE", "r");
  chmod((dir + "/RO.EXE").c_str(), 0444);
  put(dir + "/ATTR.EXE", "a");
  setxattr((dir + "/ATTR.EXE").c_str(), "user.DOSATTRIB", "0x06", 4, 0);  // may be unsupported: fine
  symlink((outside + "/TARGET.TXT").c_str(), (dir + "/LINK.EXE").c_str());
  // HARD.EXE shares its inode with the outside file, so repairing its mode would change that file
  // as well; the name has to be removed instead. Linking works because both folders are under
  // /tmp, on one file system.
  link((outside + "/TARGET.TXT").c_str(), (dir + "/HARD.EXE").c_str());
  mkfifo((dir + "/FIFO.EXE").c_str(), 0644);
  mkdir((dir + "/SUB").c_str(), 0755);
  put(dir + "/SUB/INNER.EXE", "i");
  // An ordinary user cannot open a mode 0 folder to walk it, so removing SUB has to cope with
  // that.
  mkdir((dir + "/SUB/DEEPER").c_str(), 0);
  // Both names cut to LONGFILE.EXE. Whichever is met first takes it and the other becomes
  // LONGFI~1.EXE, so the expected names do not depend on the order of the directory.
  put(dir + "/longfilename.exe", "1");
  put(dir + "/longfilename2.exe", "2");
  put(dir + "/.hidden.com", "h");
  // To Linux this is a single file name inside dir, backslashes included. Its last component after
  // a backslash gives the new name, EVIL.EXE.
  put(dir + "/..\\..\\EVIL.EXE", "e");
  put(dir + "/sp ace.exe", "s");
  int files = -1;
  std::string error;
  ASSERT_TRUE(sanitise_work_dir(dir, files, error)) << error;
  // Sorted by byte value, where "L" comes before "~", hence LONGFILE before LONGFI~1. The link,
  // hard link, FIFO and sub-directory are gone.
  std::vector<std::string> expected = {"ATTR.EXE", "EVIL.EXE", "GOOD.EXE", "HIDDEN.COM", "LOCKED.COM",
                                       "LONGFILE.EXE", "LONGFI~1.EXE", "RO.EXE", "SPACE.EXE"};
  std::vector<std::string> got = names_in(dir);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(expected, got);
  EXPECT_EQ(9, files);
  for (const std::string& name : got) {
    struct stat st;
    ASSERT_EQ(0, lstat((dir + "/" + name).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(0644u, st.st_mode & 0777) << name;
    // Size 0 asks only for the attribute's length; a negative answer means there is none to read.
    EXPECT_LT(lgetxattr((dir + "/" + name).c_str(), "user.DOSATTRIB", nullptr, 0), 0) << name;
  }
  // The file behind the link and the hard link was not touched.
  struct stat target;
  ASSERT_EQ(0, stat((outside + "/TARGET.TXT").c_str(), &target));
  EXPECT_EQ(0600u, target.st_mode & 0777);
  // A link count back at 1 shows that the name HARD.EXE was removed from the shared inode.
  EXPECT_EQ(1u, target.st_nlink);
  remove_all(dir);
  remove_all(outside);
}

TEST(Sanitiser, MissingFolderIsAnError) {
  int files = 0;
  std::string error;
  EXPECT_FALSE(sanitise_work_dir("/tmp/vorkelt-no-such-folder-here", files, error));
  EXPECT_NE(std::string::npos, error.find("/tmp/vorkelt-no-such-folder-here"));
}

TEST(ChildRunner, ExitCodesInputOutputAndFolder) {
  std::string dir = scratch("child");
  put(dir + "/in.txt", "from a file\n");
  child_spec job;
  job.argv = {"cat"};
  job.stdin_path = dir + "/in.txt";
  child_result r = run_child(job);
  EXPECT_TRUE(child_passed(r));
  EXPECT_EQ("from a file\n", r.out);

  // A fresh child_spec for each run keeps the stdin path, folder and modes of the one before from
  // carrying over.
  job = child_spec();
  job.argv = {"cat"};  // the null device: ends at once instead of waiting
  r = run_child(job);
  EXPECT_TRUE(child_passed(r));
  EXPECT_EQ("", r.out);

  job = child_spec();
  job.argv = {"pwd"};
  job.cwd = dir;
  EXPECT_EQ(dir + "\n", run_child(job).out);

  job = child_spec();
  job.argv = {"ls", "/no/such/path"};
  // With the default merge the message of ls would land in out; captured apart, out must stay
  // empty.
  job.stderr_mode = output_capture;
  r = run_child(job);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(0, r.exit_code);
  EXPECT_EQ("", r.out);
  EXPECT_NE("", r.err);

  job = child_spec();
  job.argv = {"vorkelt-no-such-tool"};
  r = run_child(job);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(child_passed(r));

  job = child_spec();
  job.argv = {"pwd"};
  job.cwd = dir + "/missing";
  // A missing folder counts as not started: the tool must not run in some other folder instead.
  EXPECT_FALSE(run_child(job).started);
  remove_all(dir);
}

TEST(ChildRunner, EnvironmentIsCleanedAndThereIsNoTerminal) {
  for (const char* name : {"UNZIP", "UNZIPOPT", "ZIP", "ZIPOPT", "ARJ_SW", "ARCTEMP", "TMPDIR"}) setenv(name, "-x", 1);
  // A variable outside the list has to survive, which shows that the environment is filtered and
  // not emptied.
  setenv("VORKELT_KEPT", "yes", 1);
  child_spec job;
  job.argv = {"env"};
  child_result r = run_child(job);
  // The LF in front ties the match to the start of a line; without it "ZIP=" would also be found
  // inside "UNZIP=".
  for (const char* name : {"UNZIP=", "UNZIPOPT=", "ZIP=", "ZIPOPT=", "ARJ_SW=", "ARCTEMP=", "TMPDIR="})
    EXPECT_EQ(std::string::npos, r.out.find(std::string("\n") + name)) << name;
  EXPECT_NE(std::string::npos, r.out.find("VORKELT_KEPT=yes"));
  for (const char* name : {"UNZIP", "UNZIPOPT", "ZIP", "ZIPOPT", "ARJ_SW", "ARCTEMP", "TMPDIR"}) unsetenv(name);
  job.argv = {"tty"};
  r = run_child(job);
  EXPECT_NE(0, r.exit_code);  // "not a tty": stdin is the null device
}

// A timeout is told apart from a start failure: started stays true and timed_out is set. The limit
// of 1 in the job replaces the setting used when it is 0.
TEST(ChildRunner, TimeLimitStopsTheChild) {
  child_spec job;
  job.argv = {"sleep", "60"};
  job.timeout_seconds = 1;
  child_result r = run_child(job);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(child_passed(r));
  EXPECT_NE(std::string::npos, r.error.find("did not end within 1 seconds"));
}

// Of 3000000 bytes 1048576 are kept and the other 1951424 read and dropped. If reading stopped at
// the cap, head would block on a full pipe until the time limit and not pass.
TEST(ChildRunner, OutputFloodIsCapped) {
  child_spec job;
  job.argv = {"head", "-c", "3000000", "/dev/zero"};
  child_result r = run_child(job);
  EXPECT_TRUE(child_passed(r));
  EXPECT_EQ(1048576u, r.out.size());
}

TEST(ResponseLine, PrefixAndLineEnds) {
  struct response_case {
    std::string input;
    bool ok;
    std::string path;
  } cases[] = {
      {"!C:\\BBS\\ARJCMT.$$$\r\n", true, "C:\\BBS\\ARJCMT.$$$"},
      {"!C:\\BBS\\ARJCMT.$$$", true, "C:\\BBS\\ARJCMT.$$$"},
      {"!C:\\X.$$$  \r\nsecond line\r\n", true, "C:\\X.$$$"},
      {"@C:\\BBS\\MAINCMNT.$$$\r\n", false, ""},
      {"!\r\n", false, ""},
      {"", false, ""},
  };
  std::string dir = scratch("response");
  for (const auto& c : cases) {
    put(dir + "/in", c.input);
    // read_response_line reads standard input, so descriptor 0 is pointed at the file and put back
    // before the checks, leaving later tests the original input.
    int saved = dup(0);
    FILE* f = fopen((dir + "/in").c_str(), "rb");
    dup2(fileno(f), 0);
    std::string path, error;
    bool ok = read_response_line('!', path, error);
    dup2(saved, 0);
    close(saved);
    fclose(f);
    EXPECT_EQ(c.ok, ok) << c.input;
    if (ok) {
      EXPECT_EQ(c.path, path);
    }
  }
  remove_all(dir);
}

TEST(SiblingCopy, CopyThenReplace) {
  std::string dir = scratch("copy");
  put(dir + "/FOO.ZIP", "original");
  // 0640 is neither the copy's 0600 nor the 0644 fallback, so finding it at the end proves it came
  // from the replaced file.
  chmod((dir + "/FOO.ZIP").c_str(), 0640);
  std::string copy, error;
  ASSERT_TRUE(make_sibling_copy(dir + "/FOO.ZIP", copy, error, ".arj")) << error;
  EXPECT_EQ(dir, path_folder(copy));
  EXPECT_EQ('.', path_base_name(copy)[0]);
  EXPECT_EQ(".arj", copy.substr(copy.size() - 4));
  struct stat st;
  ASSERT_EQ(0, stat(copy.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777) << "the copy in a folder others can write is ours until it is in place";
  // The copy already exists, but as this user's own file with one link it may be emptied. "new" is
  // shorter than "original", so a missing truncation would leave "newginal".
  ASSERT_TRUE(write_whole_file(copy, {'n', 'e', 'w'}, error));
  ASSERT_TRUE(replace_with(copy, dir + "/FOO.ZIP", error)) << error;
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(read_whole_file(dir + "/FOO.ZIP", bytes, error));
  EXPECT_EQ("new", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(0, stat((dir + "/FOO.ZIP").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777) << "in place, it has the mode of the file it replaced";
  // names_in lists hidden names too, so a copy left behind would appear here.
  EXPECT_EQ((std::vector<std::string>{"FOO.ZIP"}), names_in(dir));
  remove_all(dir);
}

// A file the roles write beside an upload (the ARJ comment file beside the
// copy) may find a link, a FIFO or another's file planted under its name:
// none is written through, waited on or emptied.
TEST(WholeFile, PlantedNamesAreNeverWrittenThrough) {
  std::string dir = scratch("planted");
  std::string outside = scratch("outside") + "/VICTIM.TXT";
  // Only root can give a file to another user. Run as anyone else, the last case keeps its own
  // file, and the write is expected to succeed.
  struct {
    const char* kind;
    bool written;
  } cases[] = {{"nothing", true}, {"own file", true},        {"link", false},
               {"dangling link", false}, {"fifo", false}, {"hard link", false},
               {"another's file", geteuid() != 0}};
  for (const auto& c : cases) {
    std::string kind = c.kind;
    std::string name = dir + "/.vorkelt-copy.arj.cmt";
    unlink(name.c_str());
    // Written anew in each round, so damage done in one case cannot show up in the next.
    put(outside, "outside the area");
    int planted = 0;
    if (kind == "own file" || kind == "another's file") put(name, "planted");
    if (kind == "another's file" && geteuid() == 0) planted = chown(name.c_str(), 4321, 4321);
    if (kind == "link") planted = symlink(outside.c_str(), name.c_str());
    if (kind == "dangling link") planted = symlink((outside + ".NEW").c_str(), name.c_str());
    if (kind == "fifo") planted = mkfifo(name.c_str(), 0644);
    if (kind == "hard link") planted = link(outside.c_str(), name.c_str());
    // If planting failed, the case would quietly test the wrong thing, so the test stops here.
    ASSERT_EQ(0, planted) << kind;
    std::string error;
    EXPECT_EQ(c.written, write_whole_file(name, {'n', 'e', 'w'}, error)) << kind;
    std::vector<unsigned char> back;
    ASSERT_TRUE(read_whole_file(outside, back, error));
    EXPECT_EQ("outside the area", std::string(back.begin(), back.end())) << kind;
    struct stat st;
    // Opening a dangling link with plain O_CREAT would create its target; the .NEW file must never
    // appear.
    EXPECT_NE(0, stat((outside + ".NEW").c_str(), &st)) << kind;
    if (c.written) {
      ASSERT_TRUE(read_whole_file(name, back, error)) << kind;
      EXPECT_EQ("new", std::string(back.begin(), back.end())) << kind;
      ASSERT_EQ(0, stat(name.c_str(), &st));
      // Only a newly created file gets 0600; an existing one was made by put, with a mode that
      // depends on the umask.
      if (kind == "nothing") {
        EXPECT_EQ(0600u, st.st_mode & 0777);
      }
    } else {
      EXPECT_NE(std::string::npos, error.find(".vorkelt-copy.arj.cmt is held by")) << kind << ": " << error;
    }
  }
  remove_all(dir);
  remove_all(outside.substr(0, outside.rfind('/')));
}

}  // namespace
