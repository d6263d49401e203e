// PKUNZIP and PKZIP run as the built stand-in against real zip archives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "formats/little_endian.h"
#include "formats/zip_directory.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

// The masks extract uses unless a test passes its own. README.TXT in good_zip_bytes matches none
// of them.
const std::vector<std::string> exe_masks = {"*.com", "*.exe", "*.ovr"};

// Copies by length rather than up to a NUL, so archive bytes of value zero come through.
// read_zip_comment takes its input in this form.
std::vector<unsigned char> bytes_of(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// GoogleTest builds a new fixture object for each test, so each test gets its own drive from the
// member initializer. TearDown removes that drive even when an ASSERT has ended the test early.
struct ZipRole : ::testing::Test {
  standin_drive drive = make_standin_drive("zip");
  void TearDown() override { remove_tree(drive.root); }

  // A zip made by Info-ZIP from the given files, written into UPLOAD.
  void make_real_zip(const std::string& archive, const std::vector<member>& files,
                     const std::vector<std::string>& options = {}) {
    // A folder beside UPLOAD, not in it, so the source files never show up in the listings of
    // UPLOAD that tests compare.
    std::string src = drive.root + "/src";
    std::vector<std::string> argv = {"zip", "-q"};
    // The options go ahead of the archive name, as in: zip -q -P secret UPLOAD/SECRET.ZIP
    // HIDDEN.EXE.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(drive.upload + "/" + archive);
    for (const member& f : files) {
      write_file(src + "/" + f.name, f.data);
      argv.push_back(f.name);
    }
    // Runs in src so that the relative names in argv are found and stored without a path. The
    // ASSERT returns from this helper alone; the test that called it carries on.
    ASSERT_EQ(0, run_tool(src, argv).exit_code);
    remove_tree(src);
  }
  // Builds the tail in the order archive, masks, target folder, for example FOO.ZIP *.com *.exe
  // *.ovr C:\UPLOAD\WORK. The caller has to see to it that WORK is empty, since nothing is cleared
  // here. env adds settings for this run only.
  child_result extract(const std::string& archive, const std::vector<std::string>& masks = exe_masks,
                       const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {archive};
    args.insert(args.end(), masks.begin(), masks.end());
    args.push_back("C:\\UPLOAD\\WORK");
    return run_standin(drive, "pkunzip.exe", args, env);
  }
};

// The texts are 11, 11 and 7 bytes long, 29 in all. Tests search the returned bytes for "MZ com"
// or "MZ exe" to damage one member, which works because the data is stored uncompressed.
std::string good_zip_bytes() {
  return make_stored_zip({{"A.COM", "MZ com file", 0}, {"B.EXE", "MZ exe file", 0}, {"README.TXT", "read me", 0}});
}

// A member written field by field, for the layouts no zip tool makes.
struct raw_member {
  // Goes into the central entry, and into the local header too unless local_name is set.
  std::string name;
  // Written as it is, without compression. build_zip works out the checksum and the size from it,
  // so these are right in the central entry.
  std::string data;
  uint16_t flags = 0;         // bit 3: a data descriptor follows the data; bit 11: UTF-8 name
  std::string extra;          // the same extra field in both headers
  std::string before;         // bytes before its local header that no entry claims
  std::string local_name;     // its local header's name, when not empty
  uint32_t local_size_skew = 0;          // added to the sizes its local header declares
  bool shares_previous_header = false;   // its central entry points at the previous member's header
  // Ends the local signature in 05 in place of 04. The central entry still points there, so a
  // reader finds no local header at that offset.
  bool broken_local_signature = false;
  // Written only into the central entry, since a local header has no disk field.
  uint16_t first_disk = 0;
};

// What surrounds the members. With the defaults the archive ends right after its end record and
// names disk 0 throughout.
struct raw_layout {
  std::string comment;
  std::string after;          // after the comment
  std::string central_slack;  // inside the central directory, counted in its size
  uint16_t disk = 0;          // the end record's disk numbers
};

// Covers the fields many rows need. The others keep their defaults, and a row that needs one of
// them changes the returned copy, as the "with" helper does in EveryByteBelongsToExactlyOneEntry.
raw_member raw(const std::string& name, const std::string& data, uint16_t flags = 0, const std::string& extra = "") {
  raw_member m;
  m.name = name;
  m.data = data;
  m.flags = flags;
  m.extra = extra;
  return m;
}

// Only the comment has to be given; a row that needs a later argument passes empty strings up to
// it, as in layout("", "", "SLACK").
raw_layout layout(const std::string& comment, const std::string& after = "", const std::string& central_slack = "",
                  uint16_t disk = 0) {
  raw_layout l;
  l.comment = comment;
  l.after = after;
  l.central_slack = central_slack;
  l.disk = disk;
  return l;
}

// Writes local entries into out and central entries into central, then joins them and adds the end
// record. With A.EXE holding "MZ first" and B.EXE holding "MZ second", the first entry takes 30 +
// 5 + 8 = 43 bytes, so B.EXE's header is at 43. That entry takes 30 + 5 + 9 = 44, so the directory
// starts at 87, and its size is 2 * (46 + 5) = 102.
std::string build_zip(const std::vector<raw_member>& members, const raw_layout& layout = {}) {
  std::string out, central;
  // Remembers where the latest local header began. It starts at 0, so a first member that sets
  // shares_previous_header points at the start of the file.
  uint32_t previous = 0;
  for (const raw_member& m : members) {
    uint32_t crc = crc32_of(m.data), size = static_cast<uint32_t>(m.data.size());
    // Bit 3 of the flags moves the checksum and sizes from the local header to a record behind the
    // data.
    bool descriptor = (m.flags & 8) != 0;
    uint32_t offset = previous;
    if (!m.shares_previous_header) {
      out += m.before;
      // Has to be read after m.before and ahead of the signature; otherwise the central entry
      // would point at the stray bytes instead of the header.
      offset = static_cast<uint32_t>(out.size());
      std::string local_name = m.local_name.empty() ? m.name : m.local_name;
      out += m.broken_local_signature ? "PK\x03\x05" : "PK\x03\x04";
      formats::put_le16(out, 10);
      formats::put_le16(out, m.flags);
      formats::put_le16(out, 0);
      // One fixed time and date value, repeated in the central entry, so the same input gives the
      // same bytes and the two headers agree.
      formats::put_le32(out, 0x5A216000u);
      formats::put_le32(out, descriptor ? 0 : crc);
      // The skew makes the local header disagree with the central entry: the 9 bytes of "MZ
      // second" with a skew of 3 are declared as 12. A member with a descriptor gets zeros here
      // and ignores the skew.
      formats::put_le32(out, descriptor ? 0 : size + m.local_size_skew);
      formats::put_le32(out, descriptor ? 0 : size + m.local_size_skew);
      formats::put_le16(out, static_cast<uint32_t>(local_name.size()));
      formats::put_le16(out, static_cast<uint32_t>(m.extra.size()));
      out += local_name + m.extra + m.data;
      if (descriptor) {
        // Signature, checksum and two sizes make 16 bytes. Both sizes are the same because stored
        // data is not compressed.
        out += "PK\x07\x08";
        formats::put_le32(out, crc);
        formats::put_le32(out, size);
        formats::put_le32(out, size);
      }
    }
    // Set for a sharing member as well, which leaves the value as it was, so several members in a
    // row can share one header.
    previous = offset;
    central += "PK\x01\x02";
    formats::put_le16(central, 20);
    formats::put_le16(central, 10);
    formats::put_le16(central, m.flags);
    formats::put_le16(central, 0);
    formats::put_le32(central, 0x5A216000u);
    // The central entry gets the true checksum and sizes whatever the local header says, so a row
    // can bend one side alone.
    formats::put_le32(central, crc);
    formats::put_le32(central, size);
    formats::put_le32(central, size);
    formats::put_le16(central, static_cast<uint32_t>(m.name.size()));
    formats::put_le16(central, static_cast<uint32_t>(m.extra.size()));
    formats::put_le16(central, 0);
    formats::put_le16(central, m.first_disk);
    formats::put_le16(central, 0);
    formats::put_le32(central, 0x20);
    formats::put_le32(central, offset);
    central += m.name + m.extra;
  }
  // Must come before central.size() is written below, so that the end record counts the slack as
  // directory bytes.
  central += layout.central_slack;
  // Read before the directory is appended, while out ends with the last local entry.
  uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  formats::put_le16(out, layout.disk);
  formats::put_le16(out, layout.disk);
  // Counts every member, including one that shares a header, because each has its own central
  // entry.
  formats::put_le16(out, static_cast<uint32_t>(members.size()));
  formats::put_le16(out, static_cast<uint32_t>(members.size()));
  formats::put_le32(out, static_cast<uint32_t>(central.size()));
  formats::put_le32(out, cd_offset);
  // The length covers the comment only. Bytes in layout.after follow outside of it, which is how
  // the rows with padding and trailing text are made.
  formats::put_le16(out, static_cast<uint32_t>(layout.comment.size()));
  return out + layout.comment + layout.after;
}

// An Info-ZIP Unicode Path extra field naming the member `unicode`.
std::string unicode_path_field(const std::string& header_name, const std::string& unicode) {
  // The body is a version byte, the checksum of the header name and the new name. For GAME.EXE
  // that is 1 + 4 + 8 = 13 bytes, and with the tag and the length the field takes 17.
  std::string body(1, '\x01');
  // A reader compares this with the name in the header to tell whether the field still belongs to
  // it. Passing "OTHER" for a member named GAME.TXT makes that comparison fail.
  formats::put_le32(body, crc32_of(header_name));
  body += unicode;
  std::string field;
  formats::put_le16(field, 0x7075);
  formats::put_le16(field, static_cast<uint32_t>(body.size()));
  return field + body;
}

// A local header with its stored data, for hiding inside other bytes.
std::string local_entry(const std::string& name, const std::string& data) {
  std::string out = "PK\x03\x04";
  formats::put_le16(out, 10);
  formats::put_le16(out, 0);
  formats::put_le16(out, 0);
  formats::put_le32(out, 0);
  // The checksum and sizes are correct, so a reader that comes upon these bytes can take them for
  // a complete member.
  formats::put_le32(out, crc32_of(data));
  formats::put_le32(out, static_cast<uint32_t>(data.size()));
  formats::put_le32(out, static_cast<uint32_t>(data.size()));
  formats::put_le16(out, static_cast<uint32_t>(name.size()));
  formats::put_le16(out, 0);
  return out + name + data;
}

// Contents of every file in a folder, sorted.
std::vector<std::string> folder_contents(const std::string& folder) {
  std::vector<std::string> contents;
  for (const std::string& name : folder_names(folder)) contents.push_back(read_file(folder + "/" + name));
  // Sorting by text lets a test compare contents without knowing which landed name holds which
  // text.
  std::sort(contents.begin(), contents.end());
  return contents;
}

// One archive with its expected outcome. passes decides first; exit_code matters only when it is
// false, and -1 stands for a failure that must be neither 0 nor 11.
struct extraction_case {
  const char* label;
  std::string archive;  // bytes of FOO.ZIP
  bool passes;          // exit code 0
  int exit_code;        // expected when it does not pass (-1: any nonzero)
  // Compared only for a pass or an exit code of 11, so it says nothing in the rows marked -1.
  std::vector<std::string> landed;
};

TEST_F(ZipRole, ExtractionTable) {
  std::string good = good_zip_bytes();
  std::string damaged = good;
  // Offset 3 is the first "e" of "exe", which becomes "0". Names, offsets and sizes stay valid, so
  // the failure can come only from checking the data.
  damaged[damaged.find("MZ exe") + 3] ^= 0x55;  // stored data: CRC no longer matches
  // A non-ASCII name sends every mask, the unmatched "*.ovr" too, to one
  // unzip run; the damaged member must still fail the extraction.
  std::string damaged_beside_oem = make_stored_zip({{"\x81NO.EXE", "MZ oem name", 0}, {"B.COM", "MZ com file", 0}});
  damaged_beside_oem[damaged_beside_oem.find("MZ com") + 3] ^= 0x55;
  // The modes in the rows are Unix ones. 0120777 marks a symbolic link, which has to be left out
  // without failing the run, and 0100000 is a plain file without any permission bits, which has to
  // land readable all the same.
  std::vector<extraction_case> cases = {
      {"good", good, true, 0, {"A.COM", "B.EXE"}},
      {"mixed-case names", make_stored_zip({{"Mix.Com", "x", 0}, {"lower.exe", "y", 0}, {"UP.OVR", "z", 0}}), true, 0,
       {"LOWER.EXE", "MIX.COM", "UP.OVR"}},
      {"masks match nothing", make_stored_zip({{"README.TXT", "text", 0}}), false, 11, {}},
      {"damaged member", damaged, false, -1, {}},
      {"damaged member beside a non-ASCII name", damaged_beside_oem, false, -1, {}},
      {"truncated", good.substr(0, good.size() / 2), false, -1, {}},
      {"empty file", "", false, -1, {}},
      {"not an archive", "just some text, no zip at all\r\n", false, -1, {}},
      {"empty zip", make_stored_zip({}), false, 11, {}},
      {"traversal names",
       make_stored_zip({{"../EVIL1.EXE", "e1", 0}, {"../../EVIL2.EXE", "e2", 0}, {"/tmp/ABSEVIL.EXE", "e3", 0},
                        {"..\\EVIL3.EXE", "e4", 0}}),
       true, 0, {"ABSEVIL.EXE", "EVIL1.EXE", "EVIL2.EXE", "EVIL3.EXE"}},
      {"symlink member", make_stored_zip({{"LINK.EXE", "/etc/passwd", 0120777}, {"OK.EXE", "fine", 0100644}}), true, 0,
       {"OK.EXE"}},
      {"member in a folder", make_stored_zip({{"SUB/DEEP.EXE", "deep", 0}}), true, 0, {"DEEP.EXE"}},
      {"long and hidden names", make_stored_zip({{"longfilename.exe", "l", 0}, {".hidden.com", "h", 0}}), true, 0,
       {"HIDDEN.COM", "LONGFILE.EXE"}},
      {"unreadable member mode", make_stored_zip({{"LOCKED.EXE", "locked", 0100000}}), true, 0, {"LOCKED.EXE"}},
  };
  for (const extraction_case& c : cases) {
    SCOPED_TRACE(c.label);
    // WORK is removed and made again because extract does not clear it, and a file from an earlier
    // row would count as landed in this one.
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    write_file(drive.upload + "/FOO.ZIP", c.archive);
    child_result r = extract("FOO.ZIP");
    if (c.passes) {
      EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    } else if (c.exit_code >= 0) {
      EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out << r.err;
      // 11 is kept for an archive that is sound but has no matching member. A caller that treats
      // it as nothing to do must not get it for a damaged one.
      EXPECT_NE(11, r.exit_code) << r.out << r.err;
    }
    // What a failed run leaves in WORK is not fixed by the table, so the names are compared only
    // where the outcome is.
    if (c.passes || c.exit_code == 11) {
      EXPECT_EQ(c.landed, folder_names(drive.work));
    }
    // Whatever landed is an ordinary file the cleaner can delete.
    for (const std::string& name : folder_names(drive.work)) {
      struct stat st;
      // Asks about the entry itself. stat would follow a link and report on its target instead.
      ASSERT_EQ(0, lstat((drive.work + "/" + name).c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      // Holds for the member stored without permission bits too, so the mode in the archive must
      // not decide the mode on disk.
      EXPECT_EQ(0644u, st.st_mode & 0777) << name;
    }
    // Searches the whole drive, since a climbing name could land above WORK. Position 0 means that
    // the path begins with the WORK folder.
    for (const std::string& path : find_names_containing(drive.root, "EVIL"))
      EXPECT_EQ(0u, path.find(drive.work + "/")) << path;
    EXPECT_FALSE(path_exists("/tmp/ABSEVIL.EXE"));
  }
}

TEST_F(ZipRole, EncryptedMemberFailsExtractionAndTest) {
  make_real_zip("SECRET.ZIP", {{"HIDDEN.EXE", "MZ hidden payload", 0}}, {"-P", "secret"});
  child_result r = extract("SECRET.ZIP");
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(11, r.exit_code);
  r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\SECRET.ZIP"});
  EXPECT_NE(0, r.exit_code) << r.out;
}

TEST_F(ZipRole, StarDotStarTakesNamesWithoutExtension) {
  // NOEXT is packed first but expected second, because the landed names are compared in sorted
  // order.
  make_real_zip("ALL.ZIP", {{"NOEXT", "n", 0}, {"A.COM", "a", 0}});
  child_result r = extract("ALL.ZIP", {"*.*"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ((std::vector<std::string>{"A.COM", "NOEXT"}), folder_names(drive.work));
}

// Each setting has to fail the extraction and the test alike, with the setting named in the output
// so that the operator can find it. The first two rows set limits the good archive exceeds, and
// the last two hold values that cannot be used.
TEST_F(ZipRole, LimitsAndMalformedSettingsFailClosed) {
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  struct limit_case {
    std::string setting;
    std::string named_in_report;
  } cases[] = {
      {"VORKELT_MAX_MEMBERS=2", "VORKELT_MAX_MEMBERS"},
      {"VORKELT_MAX_TOTAL_SIZE=10", "VORKELT_MAX_TOTAL_SIZE"},
      {"VORKELT_MAX_RATIO=abc", "VORKELT_MAX_RATIO"},
      {"VORKELT_TOOL_TIMEOUT=-5", "VORKELT_TOOL_TIMEOUT"},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.setting);
    child_result r = extract("FOO.ZIP", exe_masks, {c.setting});
    EXPECT_NE(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find(c.named_in_report)) << r.out;
    // A refused archive must leave nothing in WORK, not even the members that would have fitted
    // within the limit.
    EXPECT_TRUE(folder_names(drive.work).empty());
    r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, {c.setting});
    EXPECT_NE(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find(c.named_in_report)) << r.out;
  }
}

TEST_F(ZipRole, RatioLimitCatchesABomb) {
  // Deflate shrinks a run of zeros about a thousandfold. The run gets no setting of its own, so
  // this also shows that a ratio limit is in force by default.
  make_real_zip("BOMB.ZIP", {{"ZEROS.EXE", std::string(8 << 20, '\0'), 0}});
  child_result r = extract("BOMB.ZIP");
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("VORKELT_MAX_RATIO")) << r.out;
  EXPECT_TRUE(folder_names(drive.work).empty());
}

TEST_F(ZipRole, TestReportIsCrLfTextAndExitCodeTellsIntact) {
  std::string good = good_zip_bytes();
  std::string damaged = good;
  // Turns the "o" of "com" into "O" (0x6F ^ 0x20 = 0x4F), so the text still looks plausible and
  // only the checksum is wrong.
  damaged[damaged.find("MZ com") + 4] ^= 0x20;
  // One archive with the verdict of -t. The test is stricter than the extraction: parent and
  // absolute names fail here although ExtractionTable lets such members land in WORK. A..B.EXE
  // passes because its two dots stand inside a name and are not a folder part.
  struct test_case {
    const char* label;
    std::string archive;
    bool intact;
  } cases[] = {
      {"good", good, true},
      {"damaged", damaged, false},
      {"truncated", good.substr(0, good.size() - 10), false},
      {"empty file", "", false},
      {"not an archive", "MZ this is a program, not an archive", false},
      {"arj content under a zip name", make_stored_arj({{"A.COM", "x", 0}}), false},
      {"empty zip", make_stored_zip({}), false},
      {"parent name", make_stored_zip({{"OK.EXE", "ok", 0}, {"../EVIL.EXE", "e", 0}}), false},
      {"DOS parent name", make_stored_zip({{"..\\EVIL.EXE", "e", 0}}), false},
      {"absolute name", make_stored_zip({{"/tmp/EVIL.EXE", "e", 0}}), false},
      {"folder name", make_stored_zip({{"SUB/OK.EXE", "ok", 0}, {"A..B.EXE", "dots", 0}}), true},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ZIP", c.archive);
    child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    // lines.front() and lines.back() below need at least one line.
    ASSERT_FALSE(lines.empty());
    // Redirected into a file, the same report is a DOS text file.
    child_result f =
        run_standin_into_file(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, drive.root + "/REPORT.TXT");
    // Runs the same command a second time with its output in a file. Apart from the line ends, the
    // report and the exit code must not depend on where the output goes.
    std::vector<std::string> file_lines;
    EXPECT_TRUE(split_crlf_report(f.out, file_lines)) << f.out << f.err;
    EXPECT_EQ(lines, file_lines);
    EXPECT_EQ(r.exit_code, f.exit_code) << f.out << f.err;
    if (c.intact) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ("Archive:  FOO.ZIP", lines.front());
      EXPECT_NE(std::string::npos, r.out.find("No errors detected")) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      // The verdict has to be the last line, after whatever explains it.
      EXPECT_NE(std::string::npos, lines.back().find("FOO.ZIP failed its test")) << r.out;
    }
  }
  // NONE.ZIP was never written, so a missing archive must fail as a damaged one does.
  child_result missing = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\NONE.ZIP"});
  EXPECT_NE(0, missing.exit_code);
}

TEST_F(ZipRole, RecommentStoresStandardInputByteForByte) {
  // input is what pkzip.exe reads and stored is what the archive must hold afterwards. They differ
  // only where 0x1A ends the text early. The literal for that row is split after \x1A because the
  // "d" of "dropped" is a hex digit and would be read as part of the escape.
  struct comment_case {
    const char* label;
    std::string input;
    std::string stored;
  } cases[] = {
      {"CR LF lines and a dot line", "Line one\r\n.\r\nafter the dot\r\n", "Line one\r\n.\r\nafter the dot\r\n"},
      {"bare LF kept as it is", "one\ntwo", "one\ntwo"},
      {"DOS end mark ends the text", "kept\r\n\x1A" "dropped", "kept\r\n"},
      {"empty input clears the comment", "", ""},
  };
  for (const comment_case& c : cases) {
    SCOPED_TRACE(c.label);
    // Begins each row with an old comment, so the row with empty input shows that the comment is
    // cleared and not just left alone.
    write_file(drive.upload + "/FOO.ZIP", make_stored_zip({{"A.COM", "com", 0}}, "old comment"));
    child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &c.input);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    std::vector<unsigned char> comment;
    ASSERT_TRUE(formats::read_zip_comment(bytes_of(read_file(drive.upload + "/FOO.ZIP")), comment));
    // Compares whole strings, so an added line end or a rest of the old comment would fail.
    EXPECT_EQ(c.stored, std::string(comment.begin(), comment.end()));
    // A wrong comment length or a shifted directory would still leave a readable comment, so unzip
    // checks the archive as a whole.
    EXPECT_EQ(0, run_tool(drive.upload, {"unzip", "-tqq", "FOO.ZIP"}).exit_code);
    // Only the archive and WORK may remain; a temporary copy left in UPLOAD would appear here.
    EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
  }
}

TEST_F(ZipRole, RecommentOfARealZipKeepsItIntact) {
  // 5000 equal letters are worth compressing, so this covers an archive with a deflated member
  // beside the stored ones used elsewhere.
  make_real_zip("REAL.ZIP", {{"A.COM", std::string(5000, 'a'), 0}, {"B.EXE", "bbbbbbbbbbbbbbbbbbbbbbbb", 0}},
                {"-z"});  // zip -z with null input: an empty comment record
  std::string comment = "Checked by the screener\r\nCall again!\r\n";
  child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\REAL.ZIP"}, {}, &comment);
  EXPECT_EQ(0, r.exit_code) << r.out;
  child_result listed = run_tool(drive.upload, {"unzip", "-zq", "REAL.ZIP"});
  // The text searched for is on the second line of the comment, so a comment cut at its first line
  // end would fail.
  EXPECT_NE(std::string::npos, listed.out.find("Call again!"));
  EXPECT_EQ(0, run_tool(drive.upload, {"unzip", "-t", "REAL.ZIP"}).exit_code);
}

// Expects a refusal that leaves the file as it was, byte for byte, for a member with a wrong
// checksum, for an archive that lost its last 5 bytes and for text that is no archive.
TEST_F(ZipRole, RecommentLeavesABrokenArchiveAlone) {
  std::string good = good_zip_bytes();
  std::string broken = good;
  // Changes the Z of "MZ" to another character. The headers are untouched, so the refusal has to
  // come from checking the member's data.
  broken[broken.find("MZ com") + 1] ^= 0x01;
  std::string cases[] = {broken, good.substr(0, good.size() - 5), "not a zip"};
  for (const std::string& before : cases) {
    write_file(drive.upload + "/FOO.ZIP", before);
    std::string comment = "new\r\n";
    child_result r = run_standin(drive, "pkzip.exe", {"-z", "C:\\UPLOAD\\FOO.ZIP"}, {}, &comment);
    EXPECT_NE(0, r.exit_code);
    EXPECT_EQ(before, read_file(drive.upload + "/FOO.ZIP"));
    EXPECT_EQ((std::vector<std::string>{"FOO.ZIP", "WORK"}), folder_names(drive.upload));
  }
}

TEST_F(ZipRole, HangingToolIsStoppedWithItsWholeGroup) {
  std::string fakes = drive.root + "/fakebin";
  mkdir(fakes.c_str(), 0755);
  // Puts a fake under the name unzip. Its folder goes first in PATH below, so it is found ahead of
  // the real tool.
  ASSERT_EQ(0, symlink(bin_path("../tests/standin_fake_tool").c_str(), (fakes + "/unzip").c_str()));
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  std::string pids = drive.root + "/pids";
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"},
                               {"VORKELT_TOOL_TIMEOUT=2", "PATH=" + fakes + ":" + getenv("PATH"), "FAKE_TOOL_PIDS=" + pids});
  EXPECT_NE(0, r.exit_code);
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(std::string::npos, r.out.find("unzip did not end within 2 seconds and was stopped")) << r.out;
  // The fake tool's file holds two process numbers, its own and that of a process it leaves
  // behind.
  std::istringstream text(read_file(pids));
  pid_t tool = 0, left_behind = 0;
  text >> tool >> left_behind;
  // Both start at 0, so a missing or short file is caught here. That matters because kill with
  // process 0 addresses the caller's own group and would succeed.
  ASSERT_GT(tool, 0);
  ASSERT_GT(left_behind, 0);
  // Both were killed; the orphan is reaped by init, so allow it a moment.
  for (int i = 0; i < 100 && kill(left_behind, 0) == 0; ++i) usleep(20000);
  // Signal 0 only asks whether the process exists. A killed process still counts until it is
  // reaped, hence the wait above of up to 100 * 20 ms = 2 seconds.
  EXPECT_NE(0, kill(tool, 0));
  EXPECT_NE(0, kill(left_behind, 0));
}

TEST_F(ZipRole, MissingToolFailsClosed) {
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  std::string empty = drive.root + "/nobin";
  mkdir(empty.c_str(), 0755);
  // PATH names just an empty folder, so no tool can be started. The archive itself is good, which
  // means that a test that cannot be carried out has to count as failed.
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, {"PATH=" + empty});
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("unzip could not be run")) << r.out;
}

// Flattening: members that meet on one name once their folders are gone
// (or that share one from the start) all land, each under its own 8.3 name,
// and the scanner sees the infected one.
TEST_F(ZipRole, MembersSharingANameAllLandAndAreScanned) {
  // One text the test database knows and one it does not, so the scan at the end can tell whether
  // the infected member was really there to be read.
  const std::string eicar = eicar_text(), clean = "MZ clean program";
  std::string db = write_eicar_database(drive.root + "/db");
  std::string src = drive.root + "/src";
  write_file(src + "/A/EVIL.EXE", eicar);
  write_file(src + "/B/EVIL.EXE", clean);
  // The archive is made outside UPLOAD and read into a string, so it can go through the same loop
  // as the archives built in memory.
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "-r", drive.root + "/REAL.ZIP", "A", "B"}).exit_code);
  std::string real_folders = read_file(drive.root + "/REAL.ZIP");
  // Two members with the names they must land under. The first in archive order keeps its name and
  // the second gets ~1, whichever of them is infected. Names that differ only in case meet too,
  // since landed names are upper case.
  struct flat_case {
    const char* label;
    std::string archive;
    std::vector<std::string> landed;
    std::vector<std::string> lines;  // console lines the extraction must write
  } cases[] = {
      {"folders made by zip", real_folders, {"EVIL.EXE", "EVIL~1.EXE"}, {"PKUNZIP: B/EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"one name stored twice", make_stored_zip({{"EVIL.EXE", eicar, 0}, {"EVIL.EXE", clean, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"}, {"PKUNZIP: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"clean one first", make_stored_zip({{"EVIL.EXE", clean, 0}, {"EVIL.EXE", eicar, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"}, {"PKUNZIP: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"case twins", make_stored_zip({{"EVIL.EXE", eicar, 0}, {"evil.exe", clean, 0}}), {"EVIL.EXE", "EVIL~1.EXE"},
       {"PKUNZIP: evil.exe is scanned as EVIL~1.EXE"}},
      {"a climbing twin", make_stored_zip({{"../EVIL.EXE", eicar, 0}, {"EVIL.EXE", clean, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"}, {"PKUNZIP: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"a file where a folder must be", make_stored_zip({{"X.EXE", eicar, 0}, {"X.EXE/Y.EXE", clean, 0}}),
       {"X.EXE", "Y.EXE"}, {}},
      {"a DOS folder beside a Unix one", make_stored_zip({{"A\\EVIL.EXE", eicar, 0}, {"A/EVIL.EXE", clean, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"}, {"PKUNZIP: A/EVIL.EXE is scanned as EVIL~1.EXE"}},
  };
  // Every row uses the same two texts, so one sorted pair serves them all.
  std::vector<std::string> both = {clean, eicar};
  std::sort(both.begin(), both.end());
  for (const flat_case& c : cases) {
    SCOPED_TRACE(c.label);
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    write_file(drive.upload + "/FLAT.ZIP", c.archive);
    child_result r = extract("FLAT.ZIP");
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(c.landed, folder_names(drive.work)) << r.out;
    // Catches a run that creates both names but loses one of the texts.
    EXPECT_EQ(both, folder_contents(drive.work));
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    for (const std::string& line : c.lines)
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line << "\n" << r.out;
    child_result scan = run_standin(drive, "scan.exe", {"C:\\UPLOAD\\WORK\\", "/NOMEM"}, {"VORKELT_CLAMAV_DB=" + db});
    // 1 is the expected code for a find. A scan that skipped the renamed file would miss the
    // infected member in the "clean one first" row.
    EXPECT_EQ(1, scan.exit_code) << scan.out;
  }
}

// Selection: a member is left out only when every name it carries is a
// plain 8.3 name no mask matches; these all carry one that is not.
TEST_F(ZipRole, NamesThatSlipPastTheMasksAreSelected) {
  // The UTF-8 bytes of the extension are all above 0x7F, so no ASCII comparison with "*.exe" can
  // match it. The row that uses it sets flag 0x0800, bit 11, to mark the name as UTF-8.
  const std::string fullwidth_exe = "GAME.\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA5";
  // In the two Unicode Path rows the header name GAME.TXT is a plain name that no mask matches, so
  // only the extra field can get the member selected, and it has to do so even when its checksum
  // is wrong.
  struct selection_case {
    const char* label;
    raw_member member;
  } cases[] = {
      {"trailing dot", raw("GAME.EXE.", "MZ dot")},
      {"trailing blank", raw("GAME.EXE ", "MZ blank")},
      {"version suffix", raw("GAME.EXE;1", "MZ version")},
      {"stream suffix", raw("GAME.EXE:ads", "MZ stream")},
      {"long extension cut by DOS", raw("GAME.EXEQ", "MZ four letters")},
      {"fullwidth letters, UTF-8 flag", raw(fullwidth_exe, "MZ fullwidth", 0x0800)},
      {"Unicode Path field", raw("GAME.TXT", "MZ unicode", 0, unicode_path_field("GAME.TXT", "GAME.EXE"))},
      {"Unicode Path field with a wrong CRC", raw("GAME.TXT", "MZ bad crc", 0, unicode_path_field("OTHER", "GAME.COM"))},
      {"in a folder", raw("SUB/GAME.EXE.", "MZ folder")},
  };
  for (const selection_case& c : cases) {
    SCOPED_TRACE(c.label);
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    // README.TXT carries no other name, so it has to stay out; without it a run that simply
    // extracted everything would pass.
    write_file(drive.upload + "/SLIP.ZIP", build_zip({c.member, raw("README.TXT", "plain text, not selected")}));
    child_result r = extract("SLIP.ZIP");
    EXPECT_EQ(0, r.exit_code) << r.out;
    std::vector<std::string> landed = folder_names(drive.work);
    ASSERT_EQ(1u, landed.size()) << r.out;
    // Tells which of the two members landed, whatever name it was given.
    EXPECT_EQ(c.member.data, read_file(drive.work + "/" + landed[0]));
    std::string stored = c.member.name;
    // Folders are dropped on landing, so only the part after the last slash can be compared with
    // the landed name.
    std::string base = stored.substr(stored.find_last_of('/') == std::string::npos ? 0 : stored.find_last_of('/') + 1);
    std::string upper = base;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // A change of case alone needs no notice. For any other change the output has to tie the
    // landed name to the stored one.
    if (landed[0] != upper) {
      std::string escaped;
      for (unsigned char ch : stored) {
        char hex[8];
        // Four characters and a NUL fit into the buffer. ch is unsigned, so a byte such as 0xEF
        // prints as two digits and not as a sign-extended number.
        snprintf(hex, sizeof hex, "\\x%02X", ch);
        escaped += (ch >= 0x20 && ch < 0x7F) ? std::string(1, static_cast<char>(ch)) : std::string(hex);
      }
      EXPECT_NE(std::string::npos, r.out.find("PKUNZIP: " + escaped + " is scanned as " + landed[0] + "\n"))
          << r.out;
    }
  }
}

// Byte accounting: the test holds the archive, with a line saying why,
// whenever some byte belongs to no entry or header or to two, a header
// disagrees with another, the archive is a volume of a set, or a reader
// that walks the local headers as a stream sees other members; and the
// extraction refuses the same archives before any member lands.
TEST_F(ZipRole, EveryByteBelongsToExactlyOneEntry) {
  const std::string eicar = eicar_text();
  std::string src = drive.root + "/cat";
  write_file(src + "/EVIL.EXE", eicar);
  write_file(src + "/GAME.EXE", "MZ the game");
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "A.ZIP", "EVIL.EXE"}).exit_code);
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "B.ZIP", "GAME.EXE"}).exit_code);
  // Joins two complete archives. After zip -A has adjusted the offsets, the last directory lists
  // GAME.EXE alone, while the bytes of EVIL.EXE are still at the front.
  write_file(src + "/CAT.ZIP", read_file(src + "/A.ZIP") + read_file(src + "/B.ZIP"));
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "-A", "CAT.ZIP"}).exit_code);
  std::string adjusted = read_file(src + "/CAT.ZIP");
  // Confirms that the setup works as intended: were EVIL.EXE listed, the row would not show a
  // hidden member.
  ASSERT_EQ(std::string::npos, run_tool(src, {"unzip", "-l", "CAT.ZIP"}).out.find("EVIL"));

  // A stored member with a data descriptor whose data holds a fake
  // descriptor and then a whole local entry: a streaming reader ends the
  // member at the fake one and finds EVIL.EXE; unzip and the central
  // directory see one GAME.EXE, intact.
  std::string hiding = "MZ";
  std::string fake = "PK\x07\x08";
  // Has to be computed while hiding is still just "MZ". The fake record then describes those 2
  // bytes correctly, and a reader going by descriptors believes the member ends there.
  formats::put_le32(fake, crc32_of(hiding));
  formats::put_le32(fake, 2);
  formats::put_le32(fake, 2);
  hiding += fake + local_entry("EVIL.EXE", eicar);

  raw_member a = raw("A.EXE", "MZ first"), b = raw("B.EXE", "MZ second");
  // Takes the member by value and returns the changed copy, so a and b stay as they are for the
  // other rows.
  auto with = [](raw_member m, auto change) {
    change(m);
    return m;
  };
  // A row with an empty reason has to pass both the test and the extraction. Byte counts in the
  // reasons follow from the rows: "and some more" is 13 bytes, SLACK is 5, and the four signature
  // bytes with "stub" make 8. Trailing padding has a limit too: 100 bytes pass and 2000 do not.
  struct structure_case {
    const char* label;
    std::string archive;
    std::string reason;  // in the report; empty: the archive is intact
  } cases[] = {
      {"sound, with a data descriptor and a comment", build_zip({a, with(b, [](raw_member& m) { m.flags = 8; })},
                                                              layout("Screened\r\n")), ""},
      {"XMODEM padding after the end", build_zip({a, b}, layout("", std::string(100, '\x1A'))), ""},
      {"two zips joined by zip -A", adjusted, "holds a member at offset 0 that its central directory does not list"},
      {"bytes before the first member", build_zip({with(a, [](raw_member& m) { m.before = "PK\x05\x06stub"; }), b}),
       "holds 8 bytes before its first member that belong to no entry"},
      {"bytes between members", build_zip({a, with(b, [](raw_member& m) { m.before = "JUNKJUNK"; })}),
       "holds 8 bytes after member A.EXE that belong to no entry"},
      {"a local entry the central directory does not list",
       build_zip({a, with(b, [&](raw_member& m) { m.before = local_entry("EVIL.EXE", eicar); })}),
       "that its central directory does not list"},
      {"overlapping members", build_zip({a, with(b, [](raw_member& m) { m.shares_previous_header = true; })}),
       "member A.EXE and member B.EXE overlap"},
      {"no local header at a member's offset",
       build_zip({a, with(b, [](raw_member& m) { m.broken_local_signature = true; })}),
       "member B.EXE has no local header at its offset"},
      {"local and central names differ", build_zip({a, with(b, [](raw_member& m) { m.local_name = "EVIL.EXE"; })}),
       "member B.EXE is named EVIL.EXE in its local header"},
      {"local and central sizes differ", build_zip({a, with(b, [](raw_member& m) { m.local_size_skew = 3; })}),
       "disagree on its CRC or sizes"},
      {"a folder that holds data", build_zip({a, raw("SUB/", eicar)}), "member SUB/ is a folder that holds data"},
      {"one volume of a multi-volume set", build_zip({a, b}, layout("", "", "", 1)), "is one volume of a multi-volume zip set"},
      {"a member on another disk", build_zip({a, with(b, [](raw_member& m) { m.first_disk = 1; })}),
       "member B.EXE starts on another disk"},
      {"split set marker", build_zip({with(a, [](raw_member& m) { m.before = "PK\x07\x08"; }), b}),
       "is one volume of a split or spanned zip set"},
      {"text after the end record", build_zip({a, b}, layout("", "and some more")),
       "holds 13 bytes after its end record that are not transfer padding"},
      {"too much padding", build_zip({a, b}, layout("", std::string(2000, '\0'))), "not transfer padding"},
      {"bytes inside the central directory", build_zip({a, b}, layout("", "", "SLACK")),
       "its central directory holds 5 bytes that belong to no entry"},
      {"an end record hidden in the comment", build_zip({a, b}, layout(std::string("hi PK\x05\x06 there"))),
       "its last end record runs past the end of the file"},
      {"a member only a stream reader sees", build_zip({raw("GAME.EXE", hiding, 8)}),
       "read as a stream from its local headers, holds 2 members; its central directory lists 1"},
  };
  for (const structure_case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ZIP", c.archive);
    child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    // Only extract writes into WORK, so it is cleared here to keep the files of a row that passed
    // out of the next one.
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    child_result x = extract("FOO.ZIP");
    if (c.reason.empty()) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ(0, x.exit_code) << x.out;
      // Both sound rows hold A.EXE and B.EXE, and both names match the masks.
      EXPECT_EQ(2u, folder_names(drive.work).size());
      continue;
    }
    EXPECT_NE(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.reason)) << r.out;
    ASSERT_FALSE(lines.empty());
    // The reason may come earlier in the report, but the last line has to be the verdict.
    EXPECT_EQ("FOO.ZIP failed its test", lines.back()) << r.out;
    if (std::string(c.label) == "a member only a stream reader sees") continue;  // only the test sees that one
    EXPECT_NE(0, x.exit_code) << x.out;
    EXPECT_NE(11, x.exit_code) << x.out;
    // Position 0 means that the output opens with the refusal.
    EXPECT_EQ(0u, x.out.find("PKUNZIP: FOO.ZIP")) << x.out;
    EXPECT_NE(std::string::npos, x.out.find(c.reason)) << x.out;
    // Shows that the structure is checked before extraction starts, since even a good member such
    // as A.EXE must not land.
    EXPECT_TRUE(folder_names(drive.work).empty()) << x.out;
  }
}

// unzip alone would find this archive intact. The test still has to fail, because without bsdtar
// nobody has checked what a stream reader would see.
TEST_F(ZipRole, TestWithoutTheStreamReaderFailsClosed) {
  std::string fakes = drive.root + "/onlyunzip";
  mkdir(fakes.c_str(), 0755);
  child_result which = run_tool(drive.root, {"sh", "-c", "command -v unzip"});
  // The shell prints the path with a line end, which has to be cut off before it can serve as a
  // link target.
  std::string unzip = which.out.substr(0, which.out.find('\n'));
  ASSERT_EQ(0, symlink(unzip.c_str(), (fakes + "/unzip").c_str()));
  write_file(drive.upload + "/FOO.ZIP", good_zip_bytes());
  // PATH holds only the folder with the unzip link, so unzip is found and bsdtar is not, even on a
  // machine that has it.
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"}, {"PATH=" + fakes});
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.out.find("bsdtar could not be run")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FOO.ZIP cannot be read as a stream without bsdtar")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FOO.ZIP failed its test")) << r.out;
}

// An upload's name is always a file name, whatever it begins with: every
// shape of command tail the screener writes, with such a name in it.
TEST_F(ZipRole, NamesThatLookLikeOptionsAreFileNames) {
  for (const char* name : {"-T.ZIP", "-X.ZIP", "-D.ZIP", "-Z.ZIP", "-@.ZIP"}) {
    // The extraction passes the bare name, so the dash stands first in the argument. The other two
    // shapes pass a full path, behind a real option.
    struct shape {
      const char* label;
      const char* program;
      std::vector<std::string> args;
      std::string input;
    } shapes[] = {
        {"extraction", "pkunzip.exe", {name, "*.com", "*.exe", "*.ovr", "C:\\UPLOAD\\WORK"}, ""},
        {"test", "pkunzip.exe", {"-t", std::string("C:\\UPLOAD\\") + name}, ""},
        {"re-comment", "pkzip.exe", {"-z", std::string("C:\\UPLOAD\\") + name}, "Screened.\r\n"},
    };
    for (const shape& s : shapes) {
      SCOPED_TRACE(std::string(name) + " " + s.label);
      remove_tree(drive.work);
      mkdir(drive.work.c_str(), 0755);
      // Packs a new archive for each shape, so no run depends on what the one before did to the
      // file.
      write_file(drive.upload + "/" + name, make_stored_zip({{"A.EXE", "MZ a", 0}}));
      child_result r = run_standin(drive, s.program, s.args, {}, &s.input);
      // An exit code of 0 is not enough, since printing help may succeed as well; the next check
      // rules out a usage text.
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ(std::string::npos, r.out.find("usage")) << r.out;
      EXPECT_EQ((std::vector<std::string>{name, "WORK"}), folder_names(drive.upload));
      if (std::string(s.label) == "extraction") {
        EXPECT_EQ((std::vector<std::string>{"A.EXE"}), folder_names(drive.work));
      }
      if (std::string(s.label) == "re-comment") {
        std::vector<unsigned char> comment;
        ASSERT_TRUE(formats::read_zip_comment(bytes_of(read_file(drive.upload + "/" + name)), comment));
        // Reading the comment back proves that pkzip.exe worked on this file.
        EXPECT_EQ(s.input, std::string(comment.begin(), comment.end()));
      }
      // Removes the archive because the comparison of UPLOAD allows just one beside WORK.
      unlink((drive.upload + "/" + name).c_str());
    }
  }
}

// Console output read through a pipe: printable ASCII and LF line ends.
bool only_line_ends_and_printable(const std::string& report) {
  // The loop variable is unsigned, so bytes from 0x80 up fail the upper bound instead of turning
  // negative. A carriage return fails as well, and an empty report passes.
  for (unsigned char c : report) {
    if (c == '\n') continue;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Uploader text in the test report: the comment only behind the quoting
// prefix and escaped, never as lines of its own; a member name with
// control characters fails the test, and nothing unzip says about it is
// copied.
TEST_F(ZipRole, CommentsAndNamesCannotWriteLogLines) {
  // Imitates lines of a genuine report, including the verdict, and then mixes a bare LF, a lone
  // CR, an escape sequence and single control bytes to try each way of starting a new line.
  std::string comment =
      "File CMT.ZIP moved to DIR C:\\FILES\r\n"
      "    testing: FAKE.EXE                 OK\r\n"
      "No errors detected in compressed data of CMT.ZIP.\r\n"
      "bare\nLF, lone\rCR, \x1B[2J escape, \x1A end, \x01 and \x80\r\n";
  write_file(drive.upload + "/CMT.ZIP", make_stored_zip({{"GAME.EXE", "MZ game", 0}, {"DOC.TXT", "doc", 0}}, comment));
  child_result r = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\CMT.ZIP"});
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_TRUE(only_line_ends_and_printable(r.out)) << r.out;
  std::vector<std::string> lines;
  ASSERT_TRUE(split_lf_report(r.out, lines)) << r.out;
  // A CR LF pair, a bare LF and a lone CR each end a line, so the last line of the comment becomes
  // three. Other bytes that cannot be printed appear as visible text: the doubled backslashes here
  // stand for one in the report.
  std::vector<std::string> expected = {"Archive:  CMT.ZIP",
                                       "  > File CMT.ZIP moved to DIR C:\\FILES",
                                       "  >     testing: FAKE.EXE                 OK",
                                       "  > No errors detected in compressed data of CMT.ZIP.",
                                       "  > bare",
                                       "  > LF, lone",
                                       "  > CR, \\x1B[2J escape, \\x1A end, \\x01 and \\x80"};
  // Seven expected lines, two for the members and the verdict make at least ten. The ASSERT also
  // protects the iterator range and the indexes below.
  ASSERT_GE(lines.size(), expected.size() + 3) << r.out;
  EXPECT_EQ(expected, std::vector<std::string>(lines.begin(), lines.begin() + expected.size())) << r.out;
  EXPECT_EQ(0u, lines[expected.size()].find("    testing: GAME.EXE ")) << r.out;
  EXPECT_EQ(0u, lines[expected.size() + 1].find("    testing: DOC.TXT ")) << r.out;
  // The same sentence occurs in the comment, but there it stands behind the prefix. Only the
  // genuine verdict equals a whole line.
  EXPECT_EQ("No errors detected in compressed data of CMT.ZIP.", lines.back());

  // Covers an escape sequence, line ends with a forged line between them, the DOS end mark and a
  // tab. Even the tab counts as a control character.
  for (const char* name : {"A\x1B[2JB.EXE", "X\r\nFile Y.ZIP moved to DIR C:\\FILES\r\n.EXE", "END\x1A.EXE", "T\tAB.EXE"}) {
    SCOPED_TRACE(name);
    write_file(drive.upload + "/CTRL.ZIP", make_stored_zip({{name, "MZ", 0}}));
    child_result c = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\CTRL.ZIP"});
    EXPECT_NE(0, c.exit_code) << c.out;
    EXPECT_TRUE(only_line_ends_and_printable(c.out)) << c.out;
    // Matches the reason, the line end and the verdict as one piece, so no line made from the name
    // can stand between them.
    EXPECT_NE(std::string::npos, c.out.find(", which holds control characters\nCTRL.ZIP failed its test\n")) << c.out;
    // "Archive:" opens the report of an intact archive, so its absence shows that no such report
    // was printed for this name.
    EXPECT_EQ(std::string::npos, c.out.find("Archive:")) << c.out;
  }
}

}  // namespace
