// The PAK role against hostile uploads, as the screener runs it: the built
// stand-in as a child in C:\UPLOAD, archives written byte by byte or by
// arc, the real nomarch, and SCAN (the real clamscan with a database that
// knows only EICAR) over what the extraction left.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "formats/crc.h"
#include "formats/lha_test_archives.h"
#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

using formats::arc_end;

namespace {

const std::vector<std::string> program_masks = {"*.com", "*.exe", "*.ovr"};

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

std::string record(int type, int member, const std::string& bytes) {
  return formats::pak_record_bytes(type, member, bytes);
}
const std::string records_end = formats::pak_records_end();

struct PakRole : ::testing::Test {
  standin_drive drive = make_standin_drive("pak-role");
  std::string db = write_eicar_database(drive.root + "/db");

  void SetUp() override { mkdir((drive.root + "/BBS").c_str(), 0755); }
  void TearDown() override { remove_tree(drive.root); }

  void clear_work() {
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
  }
  // " e NAME  \UPLOAD\WORK\ MASKS": the bare name is relative to the
  // target directory, the current one.
  child_result extract(const std::string& name, const std::vector<std::string>& masks = program_masks) {
    std::vector<std::string> args = {"e", name, "\\UPLOAD\\WORK\\"};
    args.insert(args.end(), masks.begin(), masks.end());
    return run_standin(drive, "pak.exe", args);
  }
  child_result test(const std::string& name) { return run_standin(drive, "pak.exe", {"t", name}); }
  child_result scan() {
    return run_standin(drive, "scan.exe", {"C:\\UPLOAD\\WORK\\", "/NOMEM"}, {"VORKELT_CLAMAV_DB=" + db});
  }
  std::string work_file(const std::string& name) { return read_file(drive.work + "/" + name); }
};

}  // namespace

// Members that nomarch would write to one file (the same name twice, case
// twins, "/" read as "_") all land under names of their own and are
// scanned: the infected one is never replaced by its clean twin.
TEST_F(PakRole, MembersThatShareANameAreAllScanned) {
  const std::string evil = eicar_text();
  struct flatten_case {
    const char* name;
    const char* archive;
    std::string bytes;
    const char* landed;
    const char* console_line;
  } cases[] = {
      {"same name twice", "TWICE.ARC",
       formats::arc_member("EVIL.EXE", evil) + formats::arc_member("EVIL.EXE", "MZ clean") + arc_end(),
       "EVIL.EXE EVIL~1.EXE", "PAK: EVIL.EXE is scanned as EVIL~1.EXE"},
      {"case twins", "TWINS.PAK",
       formats::arc_member("EVIL.EXE", evil) + formats::arc_member("evil.exe", "MZ clean") + arc_end(),
       "EVIL.EXE EVIL~1.EXE", "PAK: evil.exe is scanned as EVIL~1.EXE"},
      {"a slash that nomarch writes as _", "SLASH.SDN",
       formats::arc_member("A/B.EXE", evil) + formats::arc_member("a_b.exe", "MZ clean") + arc_end(),
       "A_B.EXE A_B~1.EXE", "PAK: A/B.EXE is scanned as A_B.EXE"},
      // nomarch reads 0x80 as the end of a name: the first two both write
      // evil.exe, the third writes no file of its own name at all.
      {"names nomarch cuts short", "CUT.ARC",
       formats::arc_member("EVIL.EXE\x80X", evil) + formats::arc_member("EVIL.EXE", "MZ clean") +
           formats::arc_member("\x80X.COM", "MZ") + arc_end(),
       "EVIL.EXE EVIL~1.EXE MEMBER", "PAK: \\x80X.COM is scanned as MEMBER"},
      {"three of a name, the infected last", "THREE.ARC",
       formats::arc_member("GAME.EXE", "MZ one") + formats::arc_member("Game.Exe", "MZ two") +
           formats::arc_member("GAME.EXE", evil) + formats::arc_member("README.TXT", "not selected") + arc_end(),
       "GAME.EXE GAME~1.EXE GAME~2.EXE", "PAK: GAME.EXE is scanned as GAME~2.EXE"},
  };
  for (const flatten_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    write_file(drive.upload + "/" + c.archive, c.bytes);
    child_result e = extract(c.archive);
    EXPECT_EQ(0, e.exit_code) << e.out << e.err;
    EXPECT_EQ(c.landed, joined(folder_names(drive.work)));
    EXPECT_NE(std::string::npos, e.out.find(std::string(c.console_line) + "\n")) << e.out;
    child_result s = scan();
    EXPECT_EQ(1, s.exit_code) << "the infected member went unscanned: " << s.out << s.err;
    EXPECT_EQ(std::string(c.archive) + " WORK", joined(folder_names(drive.upload))) << "no folder is left behind";
    remove_tree(drive.upload + "/" + c.archive);
  }
  // Each member's own bytes, in archive order.
  clear_work();
  write_file(drive.upload + "/FOO.ARC", formats::arc_member("A.COM", "first") + formats::arc_member("a.com", "second") +
                                            formats::arc_member("A.COM", "third") + arc_end());
  ASSERT_EQ(0, extract("FOO.ARC", {"*.*"}).exit_code);
  EXPECT_EQ("first", work_file("A.COM"));
  EXPECT_EQ("second", work_file("A~1.COM"));
  EXPECT_EQ("third", work_file("A~2.COM"));
}

// A member is skipped only when every name it carries (as stored, with its
// PAK path, as nomarch writes it) is a plain 8.3 name no mask matches.
TEST_F(PakRole, NamesThatOtherUnpackersTurnIntoAProgramAreScanned) {
  const std::string evil = eicar_text();
  struct selection_case {
    const char* name;
    std::string stored;
    std::string path;  // a PAK path record for it, when not empty
    bool selected;
  } cases[] = {
      {"trailing dot", "GAME.EXE.", "", true},
      {"trailing blank", "GAME.EXE ", "", true},
      {"version suffix", "GAME.EXE;1", "", true},
      {"stream suffix", "GAME.EXE:ADS", "", true},
      {"long extension", "GAME.EXEQ", "", true},
      {"short alias", "GAME~1.EXE", "", true},
      {"top-bit letters (nomarch writes game.exe)", "GAME.\xC5\xD8\xC5", "", true},
      {"blank inside", "GA ME.TXT", "", true},
      {"non-ASCII folder in a PAK path record", "GAME.TXT", "\xC9VIL\\", true},
      {"plain name with a plain PAK path", "GAME.TXT", "SUB\\", false},
      {"plain name no mask matches", "GAME.TXT", "", false},
  };
  for (const selection_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    std::string bytes = formats::arc_member(c.stored, evil) + arc_end();
    if (!c.path.empty()) bytes += record(2, 1, c.path) + records_end;
    write_file(drive.upload + "/GAME.ARC", bytes);
    child_result e = extract("GAME.ARC");
    if (c.selected) {
      EXPECT_EQ(0, e.exit_code) << e.out << e.err;
      EXPECT_EQ(1u, folder_names(drive.work).size()) << e.out;
      child_result s = scan();
      EXPECT_EQ(1, s.exit_code) << "published unscanned: " << s.out << s.err;
    } else {
      EXPECT_EQ(11, e.exit_code) << e.out << e.err;
      EXPECT_TRUE(folder_names(drive.work).empty());
    }
  }
  // Without a mask PAK extracts every member.
  clear_work();
  write_file(drive.upload + "/ALL.ARC",
             formats::arc_member("README.TXT", "text") + formats::arc_member("A.DAT", "data") + arc_end());
  child_result e = extract("ALL.ARC", {});
  EXPECT_EQ(0, e.exit_code) << e.out;
  EXPECT_EQ("A.DAT README.TXT", joined(folder_names(drive.work)));
}

// Every byte belongs to a member header, a member, the end marker, then
// well-formed PAK records, the older comment block or transfer padding.
// Other data, where a second archive could hide, fails the test and stops
// the extraction.
TEST_F(PakRole, BytesThatNoEntryAccountsForFailTheTest) {
  const std::string good = formats::arc_member("GAME.EXE", "MZ clean") + arc_end();
  const std::string hidden = formats::arc_member("EVIL.EXE", eicar_text()) + arc_end();
  // The older comment block around a hidden archive: the signature and a
  // descriptor at the end, as the block has them.
  std::string wrapped = good + hidden + std::string(32, ' ');
  uint32_t descriptor = static_cast<uint32_t>(wrapped.size());
  wrapped += std::string("   \0", 4) + std::string(28, ' ') + "\x50\x4B\xAA\x55";
  formats::put_le32(wrapped, descriptor);
  std::string comment_block = good + std::string(32, ' ');
  descriptor = static_cast<uint32_t>(comment_block.size());
  comment_block += std::string("   \0", 4) + std::string(28, ' ') + "\x50\x4B\xAA\x55";
  formats::put_le32(comment_block, descriptor);
  struct accounting_case {
    const char* name;
    std::string bytes;
    bool passes;
    const char* report_part;
  } cases[] = {
      {"a second archive after the end", good + hidden, false, "bytes of other data after the end marker"},
      {"a hidden archive inside an old comment block", wrapped, false, "other data after the end marker"},
      {"a hidden archive after the PAK records", good + record(1, 0, "hi") + records_end + hidden, false,
       "other data after the PAK records"},
      {"a record for a member not there", good + record(1, 9, "x") + records_end, false,
       "PAK remark record for member 9, which the archive does not hold"},
      {"a record of an unknown type", good + record(5, 0, "x") + records_end, false, "PAK record of unknown type 5"},
      {"padding longer than a transfer adds", good + std::string(1024, '\x1A'), false,
       "1024 bytes of padding after the end marker"},
      {"XMODEM padding", good + std::string(1023, '\x1A'), true, "no errors found"},
      {"zero padding after the records", good + record(1, 0, "hi") + records_end + std::string(100, '\0'), true,
       "no errors found"},
      {"an old comment block", comment_block, true, "no errors found"},
  };
  for (const accounting_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(drive.upload + "/FOO.PAK", c.bytes);
    child_result t = test("FOO.PAK");
    EXPECT_EQ(c.passes, t.exit_code == 0) << t.out;
    EXPECT_NE(std::string::npos, t.out.find(c.report_part)) << t.out;
    if (!c.passes) {
      EXPECT_NE(std::string::npos, t.out.find("FOO.PAK failed its test\n")) << t.out;
      clear_work();
      child_result e = extract("FOO.PAK", {"*.*"});
      EXPECT_EQ(1, e.exit_code) << e.out;
      EXPECT_NE(std::string::npos, e.out.find("PAK: FOO.PAK is damaged: ")) << e.out;
      EXPECT_NE(std::string::npos, e.out.find(c.report_part)) << e.out;
      EXPECT_TRUE(folder_names(drive.work).empty());
    }
  }
}

// An upload named like an option reaches nomarch and the trailer writer as
// a file, in every shape the screener uses: extraction " e NAME" with the
// work directory and the masks after it, test " t NAME", re-comment
// " h C:\UPLOAD\NAME" with the response line on standard input.
TEST_F(PakRole, UploadNamesThatReadAsOptionsAreFiles) {
  const std::string archive =
      formats::arc_member("A.COM", "MZ clean") + formats::arc_member("README.TXT", "text") + arc_end();
  write_file(drive.root + "/BBS/MAINCMNT.$$$", "Screened.\r\n");
  const std::string response = "@C:\\BBS\\MAINCMNT.$$$\r\n";
  const char* names[] = {"-T.ARC", "-P.PAK", "-LVU.SDN", "-H.ARC", "-.ARC", "--.PAK"};
  for (const char* name : names) {
    for (const char* shape : {"e", "t", "h"}) {
      SCOPED_TRACE(std::string(name) + " " + shape);
      bool sdn = std::string(name).find(".SDN") != std::string::npos;
      if (*shape == 'h' && sdn) continue;  // never re-commented
      clear_work();
      write_file(drive.upload + "/" + name, archive);
      child_result r;
      if (*shape == 'e') {
        r = extract(name);
        EXPECT_EQ("A.COM", joined(folder_names(drive.work)));
      } else if (*shape == 't') {
        r = test(name);
        EXPECT_NE(std::string::npos, r.out.find(std::string(name) + ": 2 member(s), no errors found")) << r.out;
      } else {
        r = run_standin(drive, "pak.exe", {"h", std::string("C:\\UPLOAD\\") + name}, {}, &response);
        EXPECT_EQ(archive + record(1, 0, "Screened.\r\n") + records_end, read_file(drive.upload + "/" + name));
      }
      EXPECT_EQ(0, r.exit_code) << r.out << r.err;
      EXPECT_EQ(std::string(name) + " WORK", joined(folder_names(drive.upload)));
      remove_tree(drive.upload + "/" + name);
    }
  }
}

// A member name is uploader text: every line about it is escaped, and a
// name with a control character fails the test before nomarch runs, so no
// raw line of the tool about it reaches the report.
TEST_F(PakRole, MemberNamesReachTheReportEscaped) {
  struct name_case {
    const char* name;
    std::string stored;
    const char* report_part;
  } cases[] = {
      {"CR LF in the name", "A\r\nFAKE.EXE", "holds a member name with a control character: A\\x0D\\x0AFAKE.EXE"},
      {"escape sequence", "\x1B[2JGAME.EX", "holds a member name with a control character: \\x1B[2JGAME.EX"},
      {"a byte nomarch reads as a line feed",
       "A\x8A"
       "B.EXE",
       "holds a member name with a control character: A\\x8AB.EXE"},
      {"Ctrl-Z",
       "A\x1A"
       "B.EXE",
       "holds a member name with a control character: A\\x1AB.EXE"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(drive.upload + "/FOO.ARC",
               formats::arc_member("OK.COM", "MZ") + formats::arc_member(c.stored, "MZ odd") + arc_end());
    child_result t = test("FOO.ARC");
    EXPECT_EQ(1, t.exit_code) << t.out;
    EXPECT_NE(std::string::npos, t.out.find(std::string("FOO.ARC ") + c.report_part + "\n")) << t.out;
    EXPECT_EQ(std::string::npos, t.out.find("ok.com")) << "a raw nomarch line was copied: " << t.out;
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(t.out, lines)) << t.out;
    for (unsigned char ch : t.out) EXPECT_TRUE(ch >= 0x20 ? ch < 0x7F : ch == '\n') << t.out;

    // The extraction scans it, and says so with the name escaped.
    clear_work();
    child_result e = extract("FOO.ARC");
    EXPECT_EQ(0, e.exit_code) << e.out;
    EXPECT_EQ(2u, folder_names(drive.work).size());
    EXPECT_NE(std::string::npos, e.out.find(" is scanned as ")) << e.out;
    for (unsigned char ch : e.out) EXPECT_TRUE(ch >= 0x20 ? ch < 0x7F : (ch == '\n' || ch == '\t')) << e.out;
  }
  // A traversal name is named escaped too.
  write_file(drive.upload + "/FOO.ARC", formats::arc_member("..\\\x1B[2J.EXE", "MZ") + arc_end());
  child_result t = test("FOO.ARC");
  EXPECT_EQ(1, t.exit_code);
  EXPECT_NE(std::string::npos, t.out.find("a member name leaves its folder: ..\\\\x1B[2J.EXE")) << t.out;
  // So is a PAK path that climbs out.
  write_file(drive.upload + "/FOO.PAK",
             formats::arc_member("A.COM", "MZ") + arc_end() + record(2, 1, "..\\..\\") + records_end);
  t = test("FOO.PAK");
  EXPECT_EQ(1, t.exit_code);
  EXPECT_NE(std::string::npos, t.out.find("a member name leaves its folder: ..\\..\\A.COM")) << t.out;
}

// The whole round with arc's own compressed members: what passes today
// still passes, names land upper-cased without a console line, and the
// comment trailer still goes on.
TEST_F(PakRole, ArcMadeArchivesStillPass) {
  std::string src = drive.root + "/src";
  write_file(src + "/A.COM", std::string(3000, 'a') + "end");
  write_file(src + "/B.EXE", "MZ tiny program");
  write_file(src + "/README.TXT", "read me");
  ASSERT_EQ(0, run_tool(src, {"arc", "a", drive.upload + "/REAL.ARC", "A.COM", "B.EXE", "README.TXT"}).exit_code);
  child_result t = test("REAL.ARC");
  EXPECT_EQ(0, t.exit_code) << t.out;
  EXPECT_NE(std::string::npos, t.out.find("REAL.ARC: 3 member(s), no errors found")) << t.out;
  child_result e = extract("REAL.ARC");
  EXPECT_EQ(0, e.exit_code) << e.out;
  EXPECT_EQ("A.COM B.EXE", joined(folder_names(drive.work)));
  EXPECT_EQ(std::string::npos, e.out.find("scanned as")) << e.out;
  EXPECT_EQ(std::string(3000, 'a') + "end", work_file("A.COM"));
  EXPECT_EQ(0, scan().exit_code);
}

// A member whose data decodes past what its header declares (packed, with
// no run to pack): nomarch stops at the declared size and finds the
// CRC-16 of that much right (easily matched), but arc, like other
// unpackers, writes all of it, and the rest was never scanned. The test
// holds it.
TEST_F(PakRole, AMemberThatDecodesPastItsDeclaredSizeFailsTheTest) {
  std::string plain = std::string(100, 'a') + std::string(5000, 'x');
  std::string arc = formats::arc_member("A.TXT", plain, 3, 100) + formats::arc_end();
  uint16_t crc = formats::crc16_arc(plain.substr(0, 100));
  arc[23] = static_cast<char>(crc & 0xFF);
  arc[24] = static_cast<char>(crc >> 8);
  write_file(drive.upload + "/LONG.ARC", arc);
  child_result t = test("LONG.ARC");
  EXPECT_NE(0, t.exit_code) << t.out;
  EXPECT_NE(std::string::npos,
            t.out.find("LONG.ARC: its members decode to more than the 100 bytes their headers declare"))
      << t.out;
  // Packed data of exactly the declared size passes.
  write_file(drive.upload + "/FIT.ARC",
             formats::arc_member("A.TXT", plain, 3, static_cast<uint32_t>(plain.size())) + formats::arc_end());
  child_result good = test("FIT.ARC");
  EXPECT_EQ(0, good.exit_code) << good.out;
}

// On a full work disk a member lands short, or not at all: it has not been
// scanned whole, so the extraction fails and the archive is held.
TEST_F(PakRole, AMemberCutShortByAFullDiskFailsTheExtraction) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: a tmpfs cannot be mounted";
  std::string data = "MZ";
  for (uint32_t x = 1; data.size() < (300u << 10); x = x * 1103515245u + 12345u) data += static_cast<char>(x >> 24);
  write_file(drive.upload + "/BIG.ARC", formats::arc_member("BIG.EXE", data) + arc_end());
  if (mount("vorkelt-pak", drive.work.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=409600,mode=0755") != 0)
    GTEST_SKIP() << "mount(2) of a tmpfs was refused: " << std::strerror(errno);
  child_result e = extract("BIG.ARC");
  std::vector<std::string> left = folder_names(drive.work);
  umount2(drive.work.c_str(), MNT_DETACH);
  EXPECT_EQ(1, e.exit_code) << e.out;
  EXPECT_NE(std::string::npos, e.out.find("BIG.EXE in BIG.ARC could not be extracted whole")) << e.out;
  EXPECT_EQ(std::string::npos, e.out.find(".vorkelt-")) << e.out;
  EXPECT_EQ(1u, left.size()) << "the short file stays for the cleaner: " << joined(left);
}
