// The LHA and PAK roles as the screener runs them: the built stand-in under
// its DOS names, a scratch drive C:, real archives and the real lhasa,
// nomarch and arc.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/crc.h"
#include "formats/lha_test_archives.h"
#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "platform/end_journal.h"
#include "testing/test_support.h"

using namespace test_support;

using formats::arc_end;
using formats::lzh_member;

namespace {

// Names are sorted because readdir gives them in no fixed order, and the tests compare whole
// listings as text. A folder that cannot be opened yields an empty list, the same as an empty
// folder.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One space goes between names and none at the ends, so {"BBS", "UPLOAD"} becomes "BBS UPLOAD" and
// an empty folder gives "". One comparison thus catches a missing name as well as an extra one.
std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

// A drive C: with C:\UPLOAD (the target directory, current while the
// screener runs a batch), C:\UPLOAD\WORK and C:\BBS.
class StandinRoles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_scratch_dir("lha-pak");
    upload = root + "/UPLOAD";
    work = upload + "/WORK";
    // Writing a placeholder creates the folders above it, and removing it leaves them empty. The
    // tests compare exact listings, so no helper file may stay behind.
    write_file(work + "/.keep", "");
    remove_tree(work + "/.keep");
    write_file(root + "/BBS/.keep", "");
    remove_tree(root + "/BBS/.keep");
  }
  void TearDown() override { remove_tree(root); }

  // Runs a built tool with C: mapped to the scratch root and C:\UPLOAD as current folder, so a
  // bare "FOO.ARC" is found there. Entries in env come on top of the drive mapping.
  child_result run(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdin_data = std::string(), bool with_stdin = false,
                   const std::vector<std::string>& env = {}) {
    child_options o;
    o.argv = {bin_path("tools/" + program)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {"VORKELT_DRIVES=C=" + root};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.cwd = upload;
    // with_stdin is separate from the text because an empty answer on standard input is a case of
    // its own, different from having no input at all.
    o.stdin_null = !with_stdin;
    o.stdin_data = stdin_data;
    o.timeout_seconds = 60;
    return run_child(o);
  }

  // Removes what WORK holds but keeps the folder, since the next case extracts into it again and
  // listings of the upload folder expect to find it.
  void clear_work() {
    for (const std::string& n : listing(work)) remove_tree(work + "/" + n);
  }

  // Host paths of C:\, C:\UPLOAD and C:\UPLOAD\WORK, set anew for each test by SetUp.
  std::string root, upload, work;
};

std::string lzh(int level) {
  // The added NUL is the end byte that closes an LZH archive. Mix.Exe comes last with 300 data
  // bytes, so cuts and flips a few bytes before the end hit its data and leave every header whole.
  return lzh_member(level, "HELLO.COM", "hello com") + lzh_member(level, "Mix.Exe", std::string(300, 'x')) + '\0';
}

// A symbolic link as lhasa stores it: a directory entry with a Unix mode of
// a link and the name "link|target".
std::string lzh_link_member() {
  // Builds a level-2 header by hand. The first two bytes are the length of the whole header and
  // stay zero until the rest is in place; a directory entry has no data, so both sizes are zero.
  std::string h = std::string(2, '\0') + "-lhd-";
  formats::put_le32(h, 0);
  formats::put_le32(h, 0);
  formats::put_le32(h, 0x5F000000);
  h += ' ';
  h += '\x02';
  formats::put_le16(h, 0);
  h += 'U';
  std::string name = "LINK.EXE|/etc/passwd";
  // Each extended header is announced by a length that counts its type byte, its data and the
  // two-byte length of the next one. Here that is 1 + 2 + 2 = 5; for the 20-character name below
  // it is 3 + 20 = 23.
  formats::put_le16(h, 3 + 2);  // common header with the CRC
  h += '\x00';
  formats::put_le16(h, 0);
  formats::put_le16(h, static_cast<uint32_t>(3 + name.size()));
  h += '\x01';
  h += name;
  formats::put_le16(h, 3 + 2);
  h += '\x50';
  formats::put_le16(h, 0120777);
  // A next length of zero ends the chain of extended headers.
  formats::put_le16(h, 0);
  // The header comes to 59 bytes, so the low length byte is enough and h[1] stays zero. The length
  // must be set before the CRC is taken, because the CRC covers it.
  h[0] = static_cast<char>(h.size());
  uint16_t c = formats::crc16_arc(h);
  // Offsets 27 and 28 are the CRC field of the common header: 24 fixed bytes, a two-byte length
  // and the type byte come before it. It is computed while the field is still zero and then stored
  // low byte first.
  h[27] = static_cast<char>(c & 0xFF);
  h[28] = static_cast<char>(c >> 8);
  return h;
}

}  // namespace

// Refused archives must exit with 1 and leave WORK empty, while a member with damaged data must
// still land with exit code 0, so that it can be scanned. Finding that damage is the business of
// the test command, checked in LhaTest.
TEST_F(StandinRoles, LhaExtraction) {
  const std::string good = lzh(2);
  std::string bad_data = good;
  // Flips one bit in the data of Mix.Exe; the headers stay valid, so the header walk has nothing
  // to object to.
  bad_data[bad_data.size() - 10] ^= 1;
  struct extraction_case {
    const char* name;
    std::string bytes;
    int exit_code;
    // The expected content of WORK: upper-case names in sorted order, parted by spaces, or "" when
    // nothing may be written.
    const char* landed;
  } cases[] = {
      {"level 0", lzh(0), 0, "HELLO.COM MIX.EXE"},
      {"level 1", lzh(1), 0, "HELLO.COM MIX.EXE"},
      {"level 2", good, 0, "HELLO.COM MIX.EXE"},
      {"dos path junked", lzh_member(0, "SUB\\DEEP.EXE", "deep") + '\0', 0, "DEEP.EXE"},
      {"data damaged (landed, for the scan)", bad_data, 0, "HELLO.COM MIX.EXE"},
      {"cut at a member boundary", good.substr(0, good.size() - 1), 1, ""},
      {"cut inside the data", good.substr(0, good.size() - 30), 1, ""},
      {"empty file", "", 1, ""},
      {"not an archive", "just some text\r\n", 1, ""},
      {"a zip named .lzh", std::string("PK\x03\x04", 4) + std::string(40, '\0'), 1, ""},
      {"traversal name", lzh_member(0, "..\\..\\EVIL.EXE", "evil") + '\0', 1, ""},
      {"absolute name", lzh_member(2, "/tmp/ABS.EXE", "abs") + '\0', 1, ""},
      {"symbolic link", lzh_link_member() + lzh_member(2, "LINK.EXE", "through the link") + '\0', 1, ""},
  };
  for (const extraction_case& c : cases) {
    write_file(upload + "/FOO.LZH", c.bytes);
    // The two paths differ in form on purpose of coverage: the archive has a drive letter, while
    // the work folder is given from the root of the current drive with a closing backslash.
    child_result r = run("lha.exe", {"e", "/o", "C:\\UPLOAD\\FOO.LZH", "\\UPLOAD\\WORK\\", "*.*"});
    EXPECT_EQ(c.exit_code, r.exit_code) << c.name << ": " << r.out << r.err;
    EXPECT_EQ(c.landed, joined(listing(work))) << c.name;
    // Checks for strays beside WORK and at the root of the drive. From C:\UPLOAD\WORK the name
    // "..\..\EVIL.EXE" would end up in C:\, where the next check would see it.
    EXPECT_EQ("FOO.LZH WORK", joined(listing(upload))) << c.name;
    EXPECT_EQ("BBS UPLOAD", joined(listing(root))) << c.name;
    for (const std::string& n : listing(work)) {
      struct stat st;
      // lstat looks at the entry itself; stat would follow a symbolic link and could report its
      // target as a regular file.
      ASSERT_EQ(0, lstat((work + "/" + n).c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name << " " << n;
      EXPECT_EQ(0644u, st.st_mode & 0777) << c.name << " " << n;  // lhasa writes 0600
    }
    clear_work();
  }
  write_file(upload + "/FOO.LZH", good);
  EXPECT_EQ(0, run("lha.exe", {"e", "/o", "C:\\UPLOAD\\FOO.LZH", "\\UPLOAD\\WORK\\", "*.*"}).exit_code);
  // The loop compares only names and modes, so the bytes of one member are checked here.
  EXPECT_EQ("hello com", read_file(work + "/HELLO.COM"));
}

// These runs fail before any member is written: an archive that does not exist, a work folder that
// does not exist, and a command the role does not know. WORK must still be empty after all three.
TEST_F(StandinRoles, LhaExtractionUsageAndMissingPieces) {
  write_file(upload + "/FOO.LZH", lzh(2));
  EXPECT_NE(0, run("lha.exe", {"e", "/o", "C:\\UPLOAD\\GONE.LZH", "\\UPLOAD\\WORK\\", "*.*"}).exit_code);
  EXPECT_NE(0, run("lha.exe", {"e", "/o", "C:\\UPLOAD\\FOO.LZH", "\\UPLOAD\\NOWHERE\\", "*.*"}).exit_code);
  EXPECT_NE(0, run("lha.exe", {"x"}).exit_code);
  EXPECT_TRUE(listing(work).empty());
}

TEST_F(StandinRoles, LhaTest) {
  const std::string good = lzh(1);
  std::string bad_data = good;
  bad_data[bad_data.size() - 10] ^= 1;
  std::string bad_sum = good;
  // Byte 12 lies in the original-size field of the first header, at offsets 11 to 14, so 9 becomes
  // 265. A level-1 header keeps a one-byte sum of the bytes from offset 2 on, which then no longer
  // fits.
  bad_sum[12] ^= 1;
  struct test_case {
    const char* name;
    std::string bytes;
    bool passes;
    // Text that must occur somewhere in the output. It ties each failure to its own cause, so a
    // case cannot pass by failing for another reason.
    const char* report_part;
  } cases[] = {
      {"good", good, true, "FOO.LZH: 2 member(s), no errors found"},
      {"data CRC", bad_data, false, "CRC error"},
      {"cut at a member boundary", good.substr(0, good.size() - 1), false, "end byte missing"},
      {"header checksum", bad_sum, false, "checksum mismatch"},
      {"garbage", "garbage garbage garbage garbage", false, "not an LZH archive"},
      {"empty", "", false, "FOO.LZH is empty"},
      {"only the end byte", std::string(1, '\0'), false, "not an LZH archive"},
      {"traversal", lzh_member(1, "../EVIL.EXE", "e") + '\0', false, "leaves its folder"},
      {"symbolic link", lzh_link_member() + '\0', false, "symbolic link"},
  };
  for (const test_case& c : cases) {
    write_file(upload + "/FOO.LZH", c.bytes);
    // The screener sends " t /o /l  C:\UPLOAD\FOO.LZH" and redirects stdout.
    child_result r = run("lha.exe", {"t", "/o", "/l", "C:\\UPLOAD\\FOO.LZH"});
    // Only zero or nonzero counts here; the reason is checked through the report text.
    EXPECT_EQ(c.passes, r.exit_code == 0) << c.name << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.report_part)) << c.name << ": " << r.out;
    if (!c.passes) {
      // Every failing path has to end in this line, whether the role refused the archive itself or
      // lhasa found the fault.
      EXPECT_NE(std::string::npos, r.out.find("FOO.LZH failed its test")) << c.name;
    }
    // The report may name the upload only by its bare name. The scratch root would show up here if
    // a host path leaked from the role or from a tool it runs.
    EXPECT_EQ(std::string::npos, r.out.find(root)) << c.name << ": the report shows a host path: " << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("\n\n")) << c.name;
  }
  child_result missing = run("lha.exe", {"t", "/o", "/l", "C:\\UPLOAD\\GONE.LZH"});
  EXPECT_NE(0, missing.exit_code);
}

namespace {

// An archive made by arc itself (compressed members), with names of every case.
std::string make_real_arc(const std::string& dir, const std::string& name) {
  // A long run of one letter gives arc something to compress, while the other members are tiny.
  write_file(dir + "/src/A.COM", std::string(3000, 'a') + "end");
  write_file(dir + "/src/B.EXE", "MZ tiny program");
  write_file(dir + "/src/README.TXT", "read me");
  write_file(dir + "/src/MIX.OVR", "overlay");
  child_options o;
  o.cwd = dir + "/src";
  // arc runs inside the source folder, so the members are stored under bare names. The archive
  // goes one level up and outlives the removal of that folder.
  o.argv = {"arc", "a", "../" + name, "A.COM", "B.EXE", "README.TXT", "MIX.OVR"};
  child_result r = run_child(o);
  // A function that returns a value cannot use ASSERT, so a failed arc run is recorded and the
  // function goes on; the caller may then get empty bytes.
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  remove_tree(dir + "/src");
  return read_file(dir + "/" + name);
}

}  // namespace

TEST_F(StandinRoles, PakExtraction) {
  const std::string real = make_real_arc(root, "REAL.ARC");
  // Only the bytes are needed from here on. The file has to go because the root is later expected
  // to hold just BBS and UPLOAD.
  remove_tree(root + "/REAL.ARC");
  ASSERT_FALSE(real.empty());
  std::string stored = formats::arc_member("Mixed.Com", "mixed") + formats::arc_member("DATA.DAT", "data") + arc_end();
  struct extraction_case {
    const char* name;
    const char* archive;
    std::string bytes;
    std::vector<std::string> masks;
    // 0 when something was extracted, 11 when the masks match no member, 1 when the archive is
    // refused or nothing in it can be unpacked. A crushed member beside a readable one does not
    // spoil the run: the readable one lands and the code is 0.
    int exit_code;
    const char* landed;
  } cases[] = {
      {"masks pick the executables", "FOO.ARC", real, {"*.com", "*.exe", "*.ovr"}, 0, "A.COM B.EXE MIX.OVR"},
      {"upper-case masks", "FOO.PAK", real, {"*.COM"}, 0, "A.COM"},
      {"all members", "FOO.ARC", real, {"*.*"}, 0, "A.COM B.EXE MIX.OVR README.TXT"},
      {"mixed-case stored names", "FOO.ARC", stored, {"*.com", "*.exe", "*.ovr"}, 0, "MIXED.COM"},
      {"masks that match nothing", "FOO.ARC", real, {"*.bat", "*.sys"}, 11, ""},
      {"cut short", "FOO.ARC", real.substr(0, real.size() - 100), {"*.com"}, 1, ""},
      {"empty", "FOO.ARC", "", {"*.com"}, 1, ""},
      {"not an archive", "FOO.ARC", "hello", {"*.com"}, 1, ""},
      {"traversal name", "FOO.ARC", formats::arc_member("..\\EVIL.COM", "evil") + arc_end(), {"*.com"}, 1, ""},
      {"crushed only", "FOO.PAK", formats::arc_member("CRUSH.COM", "zzzz", 10, 99) + arc_end(), {"*.com"}, 1, ""},
      {"crushed beside a stored member",
       "FOO.PAK",
       formats::arc_member("CRUSH.COM", "zzzz", 10, 99) + formats::arc_member("PLAIN.COM", "plain") + arc_end(),
       {"*.com"},
       0,
       "PLAIN.COM"},
  };
  for (const extraction_case& c : cases) {
    write_file(upload + "/" + c.archive, c.bytes);
    // " e FOO.ARC  \UPLOAD\WORK\  *.com *.exe *.ovr": the bare archive name is
    // relative to the target directory, the current one.
    std::vector<std::string> args = {"e", c.archive, "\\UPLOAD\\WORK\\"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    child_result r = run("pak.exe", args);
    EXPECT_EQ(c.exit_code, r.exit_code) << c.name << ": " << r.out << r.err;
    EXPECT_EQ(c.landed, joined(listing(work))) << c.name;
    EXPECT_EQ(std::string(c.archive) + " WORK", joined(listing(upload))) << c.name;
    EXPECT_EQ("BBS UPLOAD", joined(listing(root))) << c.name;
    clear_work();
    // The cases use different archive names, so a leftover from one would break the next listing
    // of the upload folder.
    remove_tree(upload + "/" + c.archive);
  }
}

TEST_F(StandinRoles, PakTest) {
  const std::string real = make_real_arc(upload, "REAL.ARC");
  remove_tree(upload + "/REAL.ARC");
  // The explicit length of 12 keeps the NUL bytes, at which a plain literal would end: FE 01, two
  // zero bytes, the text length 2 in four bytes, "hi", and the closing FE 00.
  std::string commented = real + std::string("\xFE\x01\x00\x00\x02\x00\x00\x00hi\xFE\x00", 12);
  std::string bad_crc = formats::arc_member("A.COM", "hello") + arc_end();
  // An ARC member header takes 29 bytes: marker, method, 13 for the name, 4 for the packed size, 2
  // each for date, time and CRC, and 4 for the original size. Index 29 is therefore the "h" of
  // "hello", which turns into "i".
  bad_crc[29] ^= 1;  // first data byte: the stored CRC no longer fits
  struct test_case {
    const char* name;
    const char* archive;
    std::string bytes;
    bool passes;
    const char* report_part;
  } cases[] = {
      {"good .arc", "FOO.ARC", real, true, "FOO.ARC: 4 member(s), no errors found"},
      {"good .pak with a comment", "FOO.PAK", commented, true, "no errors found"},
      {"good .sdn", "FOO.SDN", real, true, "no errors found"},
      {"bad CRC", "FOO.ARC", bad_crc, false, "bad CRC"},
      {"cut short", "FOO.ARC", real.substr(0, real.size() - 100), false, "FOO.ARC is damaged: cut inside"},
      {"end marker missing", "FOO.ARC", real.substr(0, real.size() - 2), false, "end marker missing"},
      {"empty", "FOO.ARC", "", false, "FOO.ARC is empty"},
      {"an LZH named .arc", "FOO.ARC", lzh(2), false, "is not an ARC archive"},
      {"crushed", "FOO.PAK", formats::arc_member("CRUSH.COM", "zzzz", 10, 99) + arc_end(), false,
       "no Linux tool decodes"},
      {"distilled", "FOO.PAK", formats::arc_member("DIST.EXE", "zzzz", 11, 99) + arc_end(), false,
       "distilled (PAK method 11)"},
  };
  for (const test_case& c : cases) {
    write_file(upload + "/" + c.archive, c.bytes);
    child_result r = run("pak.exe", {"t", c.archive});
    EXPECT_EQ(c.passes, r.exit_code == 0) << c.name << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.report_part)) << c.name << ": " << r.out;
    if (!c.passes) {
      EXPECT_NE(std::string::npos, r.out.find("failed its test")) << c.name;
    }
    EXPECT_EQ(std::string::npos, r.out.find(root)) << c.name << ": " << r.out;
    remove_tree(upload + "/" + c.archive);
  }
  EXPECT_NE(0, run("pak.exe", {"t", "GONE.ARC"}).exit_code);
}

TEST_F(StandinRoles, SdnHoldingAnArjArchiveIsServedAsArj) {
  write_file(root + "/src/HELLO.COM", "hello from arj");
  child_options o;
  o.cwd = root + "/src";
  o.argv = {"arj", "a", "-2d", "-e", "-y", "../UPLOAD/FOO.ARJ", "HELLO.COM"};
  ASSERT_EQ(0, run_child(o).exit_code);
  remove_tree(root + "/src");
  // The archive is renamed only after arj has made it, so nothing but its content tells that it is
  // ARJ.
  ASSERT_EQ(0, rename((upload + "/FOO.ARJ").c_str(), (upload + "/FOO.SDN").c_str()));
  child_result t = run("pak.exe", {"t", "FOO.SDN"});
  EXPECT_EQ(0, t.exit_code) << t.out;
  child_result e = run("pak.exe", {"e", "FOO.SDN", "\\UPLOAD\\WORK\\", "*.com", "*.exe", "*.ovr"});
  EXPECT_EQ(0, e.exit_code) << e.out;
  EXPECT_EQ("HELLO.COM", joined(listing(work)));
  // An .arc holding ARJ content is a wrong content, not ARJ.
  ASSERT_EQ(0, rename((upload + "/FOO.SDN").c_str(), (upload + "/FOO.ARC").c_str()));
  child_result wrong = run("pak.exe", {"t", "FOO.ARC"});
  EXPECT_NE(0, wrong.exit_code);
  EXPECT_NE(std::string::npos, wrong.out.find("its content is an ARJ archive")) << wrong.out;
}

TEST_F(StandinRoles, PakRecomment) {
  const std::string real = make_real_arc(upload, "FOO.ARC");
  // The lone dot and the blank line are there to show that neither ends the comment: all 39 bytes
  // must arrive unchanged.
  const std::string comment = "Checked by the sysop.\r\n.\r\n\r\nLast line\r\n";
  // The closing 0x1A is the DOS end-of-file mark. It is not part of the expected record below, so
  // the tool has to leave it out.
  write_file(root + "/BBS/MAINCMNT.$$$", comment + "\x1A");
  struct response_case {
    const char* name;
    std::string response;
  } responses[] = {
      {"CR LF line", "@C:\\BBS\\MAINCMNT.$$$\r\n"},
      {"LF line", "@C:\\BBS\\MAINCMNT.$$$\n"},
      {"no line end", "@C:\\BBS\\MAINCMNT.$$$"},
  };
  for (const response_case& c : responses) {
    // Each case starts again from the archive without a comment; otherwise the later ones would
    // test replacing instead of adding.
    write_file(upload + "/FOO.ARC", real);
    child_result r = run("pak.exe", {"h", "C:\\UPLOAD\\FOO.ARC"}, c.response, true);
    EXPECT_EQ(0, r.exit_code) << c.name << ": " << r.out;
    std::string after = read_file(upload + "/FOO.ARC");
    std::string record = std::string("\xFE\x01\x00\x00", 4);
    formats::put_le32(record, static_cast<uint32_t>(comment.size()));
    // The original bytes stay whole, their own end marker included. The record follows: FE 01 00
    // 00, the length 39 as 27 00 00 00, the text, then FE 00 as the new end.
    EXPECT_EQ(real + record + comment + std::string("\xFE\x00", 2), after) << c.name;
    EXPECT_EQ("FOO.ARC WORK", joined(listing(upload))) << c.name << ": no copy is left behind";
    EXPECT_EQ(0, run("pak.exe", {"t", "FOO.ARC"}).exit_code) << c.name;
    child_options o;
    o.argv = {"nomarch", "-t", upload + "/FOO.ARC"};
    // nomarch reads the result directly, as a check that does not depend on the role's own reading
    // of the format.
    EXPECT_EQ(0, run_child(o).exit_code) << c.name;
  }
  // Re-commenting again replaces the comment instead of adding one.
  write_file(root + "/BBS/MAINCMNT.$$$", "Short\r\n");
  ASSERT_EQ(0, run("pak.exe", {"h", "C:\\UPLOAD\\FOO.ARC"}, "@C:\\BBS\\MAINCMNT.$$$\r\n", true).exit_code);
  // The archive still carries the long comment from the last case. Only the new record may follow
  // the original bytes: 8 bytes of header, 7 of "Short\r\n" and 2 of end marker make 17.
  EXPECT_EQ(real + std::string("\xFE\x01\x00\x00\x07\x00\x00\x00Short\r\n\xFE\x00", 17),
            read_file(upload + "/FOO.ARC"));
}

// The screener's pinned upload is not written: its new end is offered in
// the journal beside it, and the upload with that end is what the in-place
// rewrite makes.
TEST_F(StandinRoles, PakRecommentOfThePinnedUploadIsOfferedNotWritten) {
  const std::string real = make_real_arc(upload, "FOO.ARC");
  write_file(root + "/BBS/MAINCMNT.$$$", "Checked\r\n");
  const std::string response = "@C:\\BBS\\MAINCMNT.$$$\r\n";
  // The same bytes and the same answer under a name that is not pinned show what the in-place
  // rewrite produces, for comparison with the offered end.
  write_file(upload + "/COPY.ARC", real);
  ASSERT_EQ(0, run("pak.exe", {"h", "C:\\UPLOAD\\COPY.ARC"}, response, true).exit_code);
  std::string rewritten = read_file(upload + "/COPY.ARC");
  std::string pinned = upload + "/FOO.ARC";
  child_result r = run("pak.exe", {"h", "C:\\UPLOAD\\FOO.ARC"}, response, true, {"VORKELT_PIN_AT=" + pinned});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(real, read_file(pinned));
  uint64_t at = 0, size = 0;
  std::string end;
  ASSERT_TRUE(take_offered_end(pinned, at, size, end));
  EXPECT_EQ(real.size(), size);
  // The offer is an offset and the bytes that replace everything from there on. Keeping the first
  // `at` bytes of the upload and adding `end` must give the rewritten copy exactly.
  EXPECT_EQ(rewritten, real.substr(0, at) + end);
}

TEST_F(StandinRoles, PakRecommentLeavesTheArchiveAloneOnFailure) {
  const std::string real = make_real_arc(upload, "FOO.ARC");
  write_file(root + "/BBS/MAINCMNT.$$$", "comment\r\n");
  const std::string response = "@C:\\BBS\\MAINCMNT.$$$\r\n";
  // Method 10 is crushed, which the role cannot test, so it must not add a comment to such an
  // archive either.
  std::string crushed = formats::arc_member("CRUSH.COM", "zzzz", 10, 99) + arc_end();
  struct failure_case {
    const char* name;
    std::string archive;
    std::string response;
  } cases[] = {
      {"missing comment file", real, "@C:\\BBS\\NOPE.$$$\r\n"},
      {"response without @", real, "C:\\BBS\\MAINCMNT.$$$\r\n"},
      {"empty response", real, ""},
      {"damaged archive", real.substr(0, real.size() - 50), response},
      {"crushed archive", crushed, response},
  };
  for (const failure_case& c : cases) {
    write_file(upload + "/FOO.ARC", c.archive);
    child_result r = run("pak.exe", {"h", "C:\\UPLOAD\\FOO.ARC"}, c.response, true);
    EXPECT_NE(0, r.exit_code) << c.name;
    // The archive must match byte for byte what was written before the run, and the listing after
    // it shows that no half-made copy stays behind.
    EXPECT_EQ(c.archive, read_file(upload + "/FOO.ARC")) << c.name;
    EXPECT_EQ("FOO.ARC WORK", joined(listing(upload))) << c.name;
  }
  // Read-only: no write bit for anyone, which the layer treats as the DOS
  // attribute (root could write it anyway).
  write_file(upload + "/FOO.ARC", real);
  // The mode is changed after the write, since an ordinary user could not overwrite a file without
  // a write bit.
  ASSERT_EQ(0, chmod((upload + "/FOO.ARC").c_str(), 0444));
  child_result r = run("pak.exe", {"h", "C:\\UPLOAD\\FOO.ARC"}, response, true);
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("read-only")) << r.out;
  EXPECT_EQ(real, read_file(upload + "/FOO.ARC"));
}
