/*
 * Exercises the text file layer against real host files, descriptors and devices. The shared
 * fixture makes a scratch directory, maps it as drive C and enters it, so a relative DOS name
 * lands there. Tests lay out host bytes directly, go through the text_ calls by DOS name, then
 * compare returned error codes and the raw bytes left on the host. One reading loop, read_lines,
 * serves the tests of plain files, standard input and NUL. Tests that replace standard descriptors
 * put them back, or do their work in a child process that answers with an exit code and an output
 * file.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "testing/started_child.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

class text_file_test : public ::testing::Test {
 protected:
  std::string c = make_scratch_dir("text-file");
  void SetUp() override {
    // Drive D is the host's /dev, which lets a test reach /dev/full under the DOS name D:\full.
    setenv("VORKELT_DRIVES", ("C=" + c + ";D=/dev").c_str(), 1);
    ASSERT_EQ(0, chdir(c.c_str()));
    start_drives();
  }
  void TearDown() override {
    // The process must leave the scratch directory before it is removed, or it would go on with a
    // current directory that no longer exists.
    ASSERT_EQ(0, chdir("/"));
    std::filesystem::remove_all(c);
  }

  // Every line up to the end of the text, read as the programs read it.
  std::vector<std::string> read_lines(const char* name) {
    std::vector<std::string> lines;
    text_file f;
    EXPECT_EQ(0, text_open_read(f, name));
    for (;;) {
      // The end has to be asked for before each read: a read past the end succeeds with an empty
      // line, which looks just like a real empty line.
      bool at_end = false;
      EXPECT_EQ(0, text_at_end(f, at_end));
      if (at_end) break;
      short_string<255> line;
      EXPECT_EQ(0, text_read_line(f, line));
      // Built from pointer and length, so a NUL inside the line survives into the comparison.
      lines.emplace_back(line.text, line.length);
      // Keeps a reader that never reports the end from looping forever; the result then has 101
      // lines and fails the comparison.
      if (lines.size() > 100) break;
    }
    short_string<255> after;
    // Filled beforehand so that the check for empty proves the call cleared the line rather than
    // left it alone.
    after.assign("junk");
    EXPECT_EQ(0, text_read_line(f, after));  // past the end: empty lines, no error
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(0, text_close(f));
    return lines;
  }
};

TEST_F(text_file_test, reading_rules) {
  using lines = std::vector<std::string>;
  std::string x300(300, 'x');
  // With 511 characters in front, the CR is byte 512 and the LF byte 513, so the pair is split at
  // a 512-byte boundary. The LF must still be taken as part of the line end, or the next line
  // would read "\nz".
  std::string x511(511, 'x');
  // Only CR ends a line, and one LF right after it is swallowed: "a\r\r\n" gives "a" and an empty
  // line. Ctrl-Z ends the text wherever it stands, even where that LF was looked for. Literals are
  // split after \x1a when a hex digit such as "c" follows, since the escape would otherwise take
  // it in.
  struct {
    const char* what;
    std::string content;
    lines expected;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone", "one\rtwo\r", {"one", "two"}},
      {"lone LF is a character", "one\ntwo\r\n", {"one\ntwo"}},
      {"LF after CR only", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"empty lines", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
      {"CR CR LF", "a\r\r\n", {"a", ""}},
      {"no line end at the end", "last", {"last"}},
      {"Ctrl-Z in the middle",
       "a\r\nb\x1a"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"Ctrl-Z first",
       "\x1a"
       "abc\r\n",
       {}},
      {"Ctrl-Z after CR", "a\r\x1a\nb", {"a"}},
      {"empty file", "", {}},
      {"overlong line cut, rest skipped", x300 + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"CR LF across the buffer", x511 + "\r\nz", {std::string(255, 'x'), "z"}},
      {"exactly 255", std::string(255, 'y') + "\r\n", {std::string(255, 'y')}},
      {"NUL is kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const auto& t : cases) {
    // The host name is upper case and the DOS name below lower case, so each case also depends on
    // the lookup ignoring case.
    write_file(c + "/IN.TXT", t.content);
    EXPECT_EQ(t.expected, read_lines("in.txt")) << t.what;
  }
}

TEST_F(text_file_test, writing_creates_and_empties) {
  write_file(c + "/OUT.TXT", "old content that must go\r\n");
  text_file f;
  ASSERT_EQ(0, text_create(f, "out.txt"));
  EXPECT_EQ(0, text_write_line(f, "first", 5));
  short_string<20> s;
  s.assign("second");
  EXPECT_EQ(0, text_write_line(f, s));
  // Length 0 still writes a line end, which gives the bare CR LF in the expected bytes.
  EXPECT_EQ(0, text_write_line(f, "", 0));
  // Longer than the 255 characters a read keeps: writing does not cut the line.
  std::string long_line(600, 'L');
  EXPECT_EQ(0, text_write_line(f, long_line.c_str(), 600));
  EXPECT_EQ(0, text_close(f));
  EXPECT_EQ("first\r\nsecond\r\n\r\n" + long_line + "\r\n", read_file(c + "/OUT.TXT"));

  // Creating and closing without a write leaves zero bytes, so no Ctrl-Z is added at the end.
  ASSERT_EQ(0, text_create(f, "NEW.TXT"));
  EXPECT_EQ(0, text_close(f));
  EXPECT_EQ("", read_file(c + "/NEW.TXT"));
}

TEST_F(text_file_test, append_cuts_at_a_ctrl_z_near_the_end) {
  // The file is 202 bytes long, so its last 128 start at offset 74. The Ctrl-Z at offset 1 lies
  // before them and stays, with the new line added after the y's.
  std::string far_mark = "x\x1a" + std::string(200, 'y');
  struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"plain", "log\r\n", "log\r\nadded\r\n"},
      {"Ctrl-Z tail", "log\r\n\x1a", "log\r\nadded\r\n"},
      {"first of several", "log\r\n\x1a junk \x1a\x1a", "log\r\nadded\r\n"},
      {"beyond the last 128 bytes", far_mark, far_mark + "added\r\n"},
      {"empty file", "", "added\r\n"},
      {"only Ctrl-Z", "\x1a", "added\r\n"},
  };
  for (const auto& t : cases) {
    write_file(c + "/LOG.TXT", t.before);
    text_file f;
    ASSERT_EQ(0, text_open_append(f, "log.txt")) << t.what;
    // The new line starts where the first Ctrl-Z in the searched tail stood, and what followed it
    // is gone: "log\r\n\x1a junk \x1a\x1a" becomes "log\r\nadded\r\n".
    EXPECT_EQ(0, text_write_line(f, "added", 5));
    EXPECT_EQ(0, text_close(f));
    EXPECT_EQ(t.after, read_file(c + "/LOG.TXT")) << t.what;
  }
}

TEST_F(text_file_test, opening_failures) {
  std::filesystem::create_directories(c + "/DIR");
  write_file(c + "/RO.TXT", "keep\r\n");
  chmod((c + "/RO.TXT").c_str(), 0444);  // refused by the layer, even for root
  text_file f;
  EXPECT_EQ(dos_file_not_found, text_open_read(f, "missing.txt"));
  // The missing directory, not the missing file, decides the code here: path not found instead of
  // file not found.
  EXPECT_EQ(dos_path_not_found, text_open_read(f, "\\nodir\\x.txt"));
  EXPECT_EQ(dos_access_denied, text_open_read(f, "DIR"));
  EXPECT_EQ(dos_file_not_found, text_open_append(f, "missing.txt"));
  EXPECT_EQ(dos_access_denied, text_open_append(f, "RO.TXT"));
  EXPECT_EQ(dos_access_denied, text_open_append(f, "dir"));
  EXPECT_EQ(dos_access_denied, text_create(f, "ro.txt"));
  EXPECT_EQ(dos_access_denied, text_create(f, "DIR"));
  EXPECT_EQ(dos_path_not_found, text_create(f, "\\nodir\\x.txt"));
  // A blank makes the name invalid as an 8.3 name, which is reported as a path not found.
  EXPECT_EQ(dos_path_not_found, text_create(f, "bad name.txt"));
  // Neither the refused append nor the refused create may have touched the content.
  EXPECT_EQ("keep\r\n", read_file(c + "/RO.TXT"));
  EXPECT_EQ(0, text_open_read(f, "RO.TXT"));  // reading a read-only file is fine
  EXPECT_EQ(0, text_close(f));
}

// A log or a report name may hold a link to a file elsewhere or a FIFO
// planted by an uploader: appending and creating never write through the
// link, never wait on the FIFO; only the program's own file is emptied.
TEST_F(text_file_test, planted_links_and_fifos_are_never_written_through) {
  std::string outside_dir = make_scratch_dir("text-file-outside");
  std::string outside = outside_dir + "/VICTIM.TXT";
  write_file(outside, "outside the area\r\n");
  ASSERT_EQ(0, symlink(outside.c_str(), (c + "/LINK.LOG").c_str()));
  // Nothing holds the other end of this FIFO, so an ordinary blocking open of it would hang the
  // test instead of failing.
  ASSERT_EQ(0, mkfifo((c + "/FIFO.LOG").c_str(), 0644));
  write_file(c + "/TWO.LOG", "two links\r\n");
  // Gives TWO.LOG a second name outside the area. It is still a regular file, so only its link
  // count tells it from the program's own.
  ASSERT_EQ(0, link((c + "/TWO.LOG").c_str(), (outside_dir + "/OTHER.LOG").c_str()));
  write_file(c + "/OWN.@@@", "stale report\r\n");
  text_file f;
  // The opens run in row order while the table is being initialised. Appending is refused by the
  // plain call, while creating and reading are refused by the _own variants.
  struct {
    const char* what;
    int got;
    int expected;
  } cases[] = {
      {"append through a link", text_open_append(f, "link.log"), dos_file_exists},
      {"append to a fifo", text_open_append(f, "FIFO.LOG"), dos_file_exists},
      {"append to a hard link", text_open_append(f, "TWO.LOG"), dos_file_exists},
      {"create over a link", text_create_own(f, "LINK.LOG"), dos_file_exists},
      {"create over a fifo", text_create_own(f, "FIFO.LOG"), dos_file_exists},
      {"create over a hard link", text_create_own(f, "TWO.LOG"), dos_file_exists},
      {"read a link", text_open_read_own(f, "LINK.LOG"), dos_file_exists},
      {"read a fifo", text_open_read_own(f, "FIFO.LOG"), dos_file_exists},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(t.expected, t.got) << t.what;
    EXPECT_EQ(0, f.mode) << t.what << " left a file open";
  }
  // The error codes alone would not show a file emptied before the refusal, so the bytes behind
  // both links are compared too.
  EXPECT_EQ("outside the area\r\n", read_file(outside));
  EXPECT_EQ("two links\r\n", read_file(c + "/TWO.LOG"));

  ASSERT_EQ(0, text_create_own(f, "own.@@@"));  // the screener's own leftover
  EXPECT_EQ(0, text_write_line(f, "fresh", 5));
  EXPECT_EQ(0, text_close(f));
  EXPECT_EQ("fresh\r\n", read_file(c + "/OWN.@@@"));
  ASSERT_EQ(0, text_open_read_own(f, "OWN.@@@"));
  short_string<255> line;
  EXPECT_EQ(0, text_read_line(f, line));
  EXPECT_EQ("fresh", std::string(line.c_str()));
  EXPECT_EQ(0, text_close(f));
  std::filesystem::remove_all(outside_dir);
}

TEST_F(text_file_test, operations_on_files_not_open_for_them) {
  // A text_file that was never opened counts as closed, so even closing it is an error.
  text_file f;
  short_string<255> line;
  bool at_end;
  EXPECT_EQ(dos_file_not_open, text_read_line(f, line));
  EXPECT_EQ(dos_file_not_open, text_at_end(f, at_end));
  EXPECT_EQ(dos_file_not_open, text_write_line(f, "x", 1));
  EXPECT_EQ(dos_file_not_open, text_close(f));
  ASSERT_EQ(0, text_create(f, "W.TXT"));
  // Open is not enough: a file created for writing refuses reads, and further down one opened for
  // reading refuses writes.
  EXPECT_EQ(dos_file_not_open, text_read_line(f, line));
  EXPECT_EQ(0, text_close(f));
  EXPECT_EQ(dos_file_not_open, text_close(f));
  ASSERT_EQ(0, text_open_read(f, "W.TXT"));
  EXPECT_EQ(dos_file_not_open, text_write_line(f, "x", 1));
  EXPECT_EQ(0, text_close(f));
}

TEST_F(text_file_test, a_full_disk_is_a_short_write) {
  text_file f;
  ASSERT_EQ(0, text_create(f, "D:\\full"));
  // /dev/full fails each write for lack of space. The error must come from the write itself,
  // because the close after it reports success.
  EXPECT_EQ(dos_disk_write_short, text_write_line(f, "nowhere", 7));
  EXPECT_EQ(0, text_close(f));
}

// Runs body with the descriptor fd pointing at the host file path.
template <typename Body>
void with_standard_handle(int fd, const std::string& path, int flags, Body body) {
  // Keeps the original descriptor alive under another number, so that it can be put back after
  // dup2 replaces it.
  int saved = dup(fd);
  int file = open(path.c_str(), flags, 0644);
  ASSERT_GE(file, 0);
  dup2(file, fd);
  close(file);
  // A failed ASSERT inside the lambda returns from the lambda only, so the descriptor is still
  // restored below.
  body();
  dup2(saved, fd);
  close(saved);
}

TEST_F(text_file_test, the_empty_name_is_a_standard_handle_left_open) {
  with_standard_handle(1, c + "/STDOUT.TXT", O_WRONLY | O_CREAT | O_TRUNC, [] {
    text_file f;
    ASSERT_EQ(0, text_create(f, ""));
    EXPECT_EQ(1, f.fd);
    EXPECT_EQ(0, text_write_line(f, "to standard output", 18));
    EXPECT_EQ(0, text_close(f));
    // fcntl gives -1 for a closed descriptor, so this shows that text_close ended the text file
    // but left the process its standard output.
    EXPECT_NE(-1, fcntl(1, F_GETFD));
    ASSERT_EQ(0, text_open_append(f, ""));
    EXPECT_EQ(0, text_write_line(f, "again", 5));
    EXPECT_EQ(0, text_close(f));
    EXPECT_NE(-1, fcntl(1, F_GETFD));
  });
  // Through the empty name lines end in CR LF as in a file, unlike CON, whose output ends in LF
  // alone.
  EXPECT_EQ("to standard output\r\nagain\r\n", read_file(c + "/STDOUT.TXT"));

  write_file(c + "/STDIN.TXT", "typed\r\nlines\nhere\r\n");
  with_standard_handle(0, c + "/STDIN.TXT", O_RDONLY, [this] {
    // Standard input follows the file rules: the lone LF stays inside the second line.
    EXPECT_EQ((std::vector<std::string>{"typed", "lines\nhere"}), read_lines(""));
    EXPECT_NE(-1, fcntl(0, F_GETFD));
  });

  with_standard_handle(1, "/dev/full", O_WRONLY, [] {
    text_file f;
    ASSERT_EQ(0, text_create(f, ""));
    EXPECT_EQ(dos_disk_write_short, text_write_line(f, "lost", 4));
    EXPECT_EQ(0, text_close(f));
  });
}

TEST_F(text_file_test, nul_and_con_are_named_where_the_directory_exists) {
  std::filesystem::create_directories(c + "/BBS");
  // Case, extension, trailing dots or blanks, and either slash make no difference, but the whole
  // base must match: NULL and NU are plain names. The directory in front must exist, so
  // C:\MISSING\NUL is no device, and in NUL\X the last part is X.
  const struct {
    const char* name;
    text_device device;
  } cases[] = {
      {"NUL", nul_device},
      {"nul", nul_device},
      {"NUL.TXT", nul_device},
      {"Nul.", nul_device},
      {"NUL  ", nul_device},
      {"C:NUL", nul_device},
      {"C:\\NUL", nul_device},
      {"\\BBS\\nul.log", nul_device},
      {"BBS/NUL", nul_device},
      {"CON", con_device},
      {"c:\\bbs\\con.cmt", con_device},
      {"C:\\MISSING\\NUL", no_device},
      {"Q:NUL", no_device},
      {"NULL", no_device},
      {"NU", no_device},
      {"CONFIG", no_device},
      {"PRN", no_device},
      {"NUL\\X", no_device},
      {"", no_device},
  };
  for (const auto& k : cases) EXPECT_EQ(k.device, text_device_named(k.name)) << k.name;
}

// NUL reads as empty and swallows writes; nothing on the host is made,
// emptied or read. The opens of the program's own files never take it.
TEST_F(text_file_test, nul_is_the_null_device_for_the_operators_opens) {
  // A real file under the device's name makes a mistaken open visible: reading would return its
  // line and creating would empty it.
  write_file(c + "/NUL", "a host file of that name\r\n");
  EXPECT_TRUE(read_lines("nul").empty());
  EXPECT_TRUE(read_lines("NUL.CMT").empty());
  text_file f;
  ASSERT_EQ(0, text_create(f, "NUL"));
  EXPECT_EQ(0, text_write_line(f, "gone", 4));
  EXPECT_EQ(0, text_close(f));
  ASSERT_EQ(0, text_open_append(f, "C:\\Nul.Log"));
  EXPECT_EQ(0, text_write_line(f, "gone too", 8));
  EXPECT_EQ(0, text_close(f));
  // The null device still keeps the open and closed states, so a second close is refused.
  EXPECT_EQ(dos_file_not_open, text_close(f));
  EXPECT_EQ("a host file of that name\r\n", read_file(c + "/NUL"));
  EXPECT_FALSE(path_exists(c + "/Nul.Log"));
  EXPECT_FALSE(path_exists(c + "/NUL.CMT"));

  // An own file named like the device is an ordinary file.
  ASSERT_EQ(0, text_open_read_own(f, "NUL"));
  short_string<255> line;
  EXPECT_EQ(0, text_read_line(f, line));
  EXPECT_STREQ("a host file of that name", line.c_str());
  EXPECT_EQ(0, text_close(f));
  ASSERT_EQ(0, text_create_own(f, "CON.@@@"));
  EXPECT_EQ(0, text_write_line(f, "own", 3));
  EXPECT_EQ(0, text_close(f));
  EXPECT_EQ("own\r\n", read_file(c + "/CON.@@@"));
}

// CON is the console. Run in a child of its own session, so that no
// terminal exists and the console is standard input and output.
TEST_F(text_file_test, con_is_the_console) {
  // The literal is split after \x1a because the "a" of "after" is a hex digit and would join the
  // escape.
  write_file(c + "/IN.TXT",
             "typed line\r\nsecond\r\n\x1a"
             "after the end\r\n");
  started_child child;
  pid_t pid = fork_child(child, child_output_inherit, true);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int in = open((c + "/IN.TXT").c_str(), O_RDONLY);
    int out = open((c + "/OUT.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Each exit code from 90 to 94 marks the step that failed. _exit ends the child without
    // running the exit handlers or flushing the stdio buffers it inherited from the test process.
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(90);
    text_file f;
    short_string<255> line;
    if (text_open_read(f, "con") != 0) _exit(91);
    if (f.fd != 0 || !f.standard) _exit(92);
    bool at_end = false;
    while (text_at_end(f, at_end) == 0 && !at_end && text_read_line(f, line) == 0) {
      // The console is opened for output anew for each line while it is open for input. Closing
      // echo must leave descriptor 1 open, or the next line would be lost.
      text_file echo;
      if (text_open_append(echo, "C:\\CON") != 0) _exit(93);
      text_write_line(echo, line);
      text_close(echo);
    }
    text_close(f);
    if (text_create(f, "CON.LOG") != 0 || text_write_line(f, "created", 7) != 0 || text_close(f) != 0) _exit(94);
    _exit(0);
  }
  child_end end = wait_child(child);
  // Separates a child killed by a signal from one that returned a code.
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(0, end.exit_code);
  // Both typed lines came in with CR LF and go out with LF alone. The text after Ctrl-Z is absent
  // because the loop stopped there.
  EXPECT_EQ("typed line\nsecond\ncreated\n", read_file(c + "/OUT.TXT"));
  EXPECT_FALSE(path_exists(c + "/CON"));
  EXPECT_FALSE(path_exists(c + "/CON.LOG"));
}

TEST_F(text_file_test, descriptors_are_high_and_close_on_exec) {
  write_file(c + "/A.TXT", "a\r\n");
  int saved = dup(0);
  // Makes 0 the lowest free descriptor, which a plain open would return. The file must still get
  // one above 2, so that it cannot pass for a standard handle.
  close(0);
  text_file f;
  ASSERT_EQ(0, text_open_read(f, "A.TXT"));
  EXPECT_GT(f.fd, 2);
  // Close-on-exec keeps the file from being inherited by programs this process starts.
  EXPECT_TRUE(fcntl(f.fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(0, text_close(f));
  dup2(saved, 0);
  close(saved);
}

}  // namespace
