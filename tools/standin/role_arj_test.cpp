// ARJ run as the built stand-in against real ARJ archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "formats/arj_headers.h"
#include "formats/little_endian.h"
#include "tools/standin/arj_listing.h"
#include "tools/standin/standin_test_support.h"
#include "tools/standin/upload_text.h"

using namespace test_support;

namespace {

using namespace standin;

// The header walk takes its archive as unsigned bytes, while the tests build and compare archives
// as strings.
std::vector<unsigned char> bytes_of(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// GoogleTest builds a new fixture for each test, so no test sees another's drive. The cases of one
// table do share a drive, which is why the loops empty the work directory or write the archive
// again before each run.
struct ArjRole : ::testing::Test {
  standin_drive drive = make_standin_drive("arj");
  // Runs after a failed ASSERT as well, so a test that stops early still removes its scratch
  // drive. The virus database lies under the same root and goes with it.
  void TearDown() override { remove_tree(drive.root); }

  // An archive made by arj itself (stored, so a flipped byte is a CRC error).
  std::string real_arj(const std::vector<member>& files, const std::vector<std::string>& options = {}) {
    // The files are written under a folder of their own and named to arj relative to it, so no
    // scratch path is put into the member names.
    std::string src = drive.root + "/src";
    std::vector<std::string> argv = {"arj", "a", "-+", "-i", "-y", "-m0"};
    // The extra options go in ahead of the archive name, with the other switches.
    argv.insert(argv.end(), options.begin(), options.end());
    // The archive is made outside the source folder, so removing that folder leaves it to be read
    // afterwards.
    argv.push_back(drive.root + "/MADE.ARJ");
    for (const member& f : files) {
      write_file(src + "/" + f.name, f.data);
      argv.push_back(f.name);
    }
    child_result made = run_tool(src, argv);
    EXPECT_EQ(0, made.exit_code) << made.out;
    remove_tree(src);
    std::string bytes = read_file(drive.root + "/MADE.ARJ");
    // arj's "a" command adds to an archive that is already there. Left in place, this one would
    // carry its members into the next archive a test makes.
    unlink((drive.root + "/MADE.ARJ").c_str());
    return bytes;
  }
  // The default masks are the three program types, so a README.TXT stays behind unless a test
  // passes other masks. Extraction goes to the work directory, whose contents the tests then
  // compare.
  child_result extract(const std::vector<std::string>& masks = {"*.com", "*.exe", "*.ovr"}) {
    std::vector<std::string> args = {"e", "C:\\UPLOAD\\FOO.ARJ", "\\UPLOAD\\WORK\\"};
    args.insert(args.end(), masks.begin(), masks.end());
    return run_standin(drive, "arj.exe", args);
  }
  child_result test() { return run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"}); }

  // An archive made as on DOS ("arj a -2d -e": no folders kept), stored, from
  // files written under the given paths, in that order.
  std::string dos_arj(const std::vector<member>& files, const std::vector<std::string>& options = {}) {
    // With no volume option there is one volume, and the first is the whole archive.
    std::vector<std::string> volumes = dos_arj_volumes(files, options);
    return volumes.empty() ? std::string() : volumes[0];
  }
  // The same with more options, every volume written (FOO.ARJ, FOO.A01 ...).
  std::vector<std::string> dos_arj_volumes(const std::vector<member>& files, const std::vector<std::string>& options) {
    std::string src = drive.root + "/dsrc";
    // Storing without compression keeps the sizes predictable: a member larger than the volume
    // size has to be split, however repetitive its text is.
    std::vector<std::string> argv = {"arj", "a", "-+", "-i", "-y", "-2d", "-e", "-m0"};
    argv.insert(argv.end(), options.begin(), options.end());
    // Unlike in real_arj, the archive is made inside the source folder. Its volumes then lie
    // together, and one removal at the end clears them with the sources, so they have to be read
    // before it.
    argv.push_back("MADE.ARJ");
    for (const member& f : files) {
      write_file(src + "/" + f.name, f.data);
      argv.push_back(f.name);
    }
    child_result made = run_tool(src, argv);
    EXPECT_EQ(0, made.exit_code) << made.out;
    std::vector<std::string> volumes = {read_file(src + "/MADE.ARJ")};
    // Volume numbers have at least two digits: n = 1 looks for MADE.A01 and n = 10 for MADE.A10.
    // The loop ends at the first number with no file.
    for (int n = 1; path_exists(src + "/MADE.A" + std::string(n < 10 ? "0" : "") + std::to_string(n)); ++n)
      volumes.push_back(read_file(src + "/MADE.A" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
    remove_tree(src);
    return volumes;
  }
  // Removes the directory whole and makes it again, so that files landed by an earlier case cannot
  // count for the next one.
  void clear_work() {
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
  }
  // The scanner is pointed at the test's own EICAR database. The tests expect exit code 1 when an
  // infected file lies in the work directory.
  child_result scan() {
    return run_standin(drive, "scan.exe", {"C:\\UPLOAD\\WORK\\", "/NOMEM"}, {"VORKELT_CLAMAV_DB=" + db});
  }
  // The contents of every file in the work directory, sorted.
  std::vector<std::string> work_contents() {
    // Sorted by content and not by file name, so a caller can sort the members' data the same way
    // and compare without knowing which name each one landed under.
    std::vector<std::string> contents;
    for (const std::string& name : folder_names(drive.work)) contents.push_back(read_file(drive.work + "/" + name));
    std::sort(contents.begin(), contents.end());
    return contents;
  }
  // Members are initialised in the order they are declared, and this one needs drive.root, so it
  // must stay below drive.
  std::string db = write_eicar_database(drive.root + "/db");
};

// Read through a pipe, a console line ends with LF alone.
bool has_line(const std::string& report, const std::string& line) {
  // The line end is part of the search, so text that goes on after the match does not count. The
  // start is not tied to a line start, so callers include any prefix they care about.
  return report.find(line + "\n") != std::string::npos;
}

// The archive with one entry's header byte changed and its CRC made right
// again, so only that field is wrong.
std::string with_header_byte(const std::string& archive, size_t entry, size_t at, unsigned char value) {
  formats::arj_walk walk;
  std::string reason;
  // A failed walk is reported here without stopping; at() below then throws if the entry is not
  // there.
  EXPECT_TRUE(formats::walk_arj_headers(bytes_of(archive), "X.ARJ", walk, reason)) << reason;
  std::string out = archive;
  // header_offset points at the two id bytes. The two size bytes follow, and the basic header
  // starts after those four, which is where the argument "at" counts from.
  size_t basic = walk.entries.at(entry).header_offset + 4;
  size_t size = formats::get_le16(out, basic - 2);
  out[basic + at] = static_cast<char>(value);
  // Computed after the byte is changed, over exactly the size bytes of the basic header. With the
  // old CRC the archive would be refused as damaged before the changed field was looked at.
  uint32_t crc = crc32_of(out.substr(basic, size));
  formats::set_le32(out, basic + size, crc);
  return out;
}

TEST_F(ArjRole, ExtractionTable) {
  std::string good = real_arj({{"A.COM", "MZ com file", 0}, {"B.EXE", "MZ exe file", 0}, {"README.TXT", "text", 0}});
  std::string damaged = good;
  // The data is stored as it is, so the text can be found in the archive. The space after "MZ" in
  // B.EXE turns from 0x20 into 0x60: the length stays the same and the member's CRC no longer
  // fits.
  damaged[damaged.find("MZ exe") + 2] ^= 0x40;
  struct extraction_case {
    const char* label;
    std::string archive;
    int exit_code;  // -1: any failure other than 0 and 11
    std::vector<std::string> landed;
  } cases[] = {
      {"good", good, 0, {"A.COM", "B.EXE"}},
      {"mixed-case names", real_arj({{"Mix.Com", "m", 0}, {"lower.exe", "l", 0}, {"UP.OVR", "u", 0}}), 0,
       {"LOWER.EXE", "MIX.COM", "UP.OVR"}},
      {"masks match nothing", real_arj({{"README.TXT", "only text", 0}}), 11, {}},
      {"damaged member", damaged, -1, {}},
      {"truncated", good.substr(0, good.size() / 2), -1, {}},
      {"empty file", "", -1, {}},
      {"not an archive", "plain text that is no archive", -1, {}},
      {"zip content under an ARJ name", make_stored_zip({{"A.COM", "x", 0}}), -1, {}},
      // arj itself would write a DOS-made "../X" beside the work directory.
      {"parent name", make_stored_arj({{"OK.EXE", "0", 0}, {"../EVIL1.COM", "1", 0}}), -1, {}},
      {"grandparent name", make_stored_arj({{"../../evil2.exe", "2", 0}}), -1, {}},
      {"DOS parent name", make_stored_arj({{"..\\..\\EVIL3.EXE", "3", 0}}), -1, {}},
      {"absolute name", make_stored_arj({{"/tmp/ABSEVIL.OVR", "4", 0}}), -1, {}},
      {"member in a folder", make_stored_arj({{"SUB\\DEEP.EXE", "d", 0}}), 0, {"DEEP.EXE"}},
      {"long name", make_stored_arj({{"averylongname.exe", "x", 0}}), 0, {"AVERYLON.EXE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case, so that landed is the complete result of this archive.
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = extract();
    // Code 11 has a meaning of its own, that no member matched the masks, so a failure must not be
    // reported as 11: the archive would look like one with nothing to scan.
    if (c.exit_code >= 0) {
      EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
      EXPECT_EQ(c.landed, folder_names(drive.work));
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(11, r.exit_code) << r.out;
      // What cannot be extracted is never scanned, so it must not pass its test either.
      EXPECT_NE(0, run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"}).exit_code);
    }
    // Looks through the whole drive for members that climbed out of the work directory. A path
    // passes when the work directory is its prefix, which is what finding it at position 0 means.
    for (const std::string& path : find_names_containing(drive.root, "EVIL"))
      EXPECT_EQ(0u, path.find(drive.work + "/")) << path;
    // The absolute name points outside the drive, where the search above does not look.
    EXPECT_FALSE(path_exists("/tmp/ABSEVIL.OVR"));
  }
}

TEST_F(ArjRole, GarbledMembersFailExtractionAndTest) {
  // The archive is garbled under a password that neither command below is given, so both have to
  // fail.
  write_file(drive.upload + "/FOO.ARJ", real_arj({{"SECRET.EXE", "MZ secret", 0}}, {"-gpassword"}));
  child_result r = extract();
  EXPECT_NE(0, r.exit_code);
  r = run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"});
  EXPECT_NE(0, r.exit_code) << r.out;
}

TEST_F(ArjRole, TestTable) {
  // Both members are stored, so the damage below can be aimed at B.EXE by its text while A.COM
  // stays intact.
  std::string good = real_arj({{"A.COM", "MZ com", 0}, {"B.EXE", "MZ exe", 0}});
  std::string damaged = good;
  // Changes the "Z" of B.EXE's data from 0x5A to 0x52, an "R", which leaves the headers right and
  // the data CRC wrong.
  damaged[damaged.find("MZ exe") + 1] ^= 0x08;
  // The case cut by four bytes loses just the end header, an id with a size of zero. Both members
  // are still complete in it, yet it must fail.
  struct test_case {
    const char* label;
    std::string archive;
    bool intact;
  } cases[] = {
      {"good", good, true},
      {"hand-made stored", make_stored_arj({{"X.COM", "x", 0}}), true},
      {"damaged", damaged, false},
      {"cut before the end mark", good.substr(0, good.size() - 4), false},
      {"empty file", "", false},
      {"not an archive", "nothing here", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"});
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    if (c.intact) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, r.out.find("Processing archive: FOO.ARJ")) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      // back() needs at least one line, so an empty report ends the test here.
      ASSERT_FALSE(lines.empty());
      // The verdict has to be the last line of the report, so finding it further up is not enough.
      EXPECT_NE(std::string::npos, lines.back().find("FOO.ARJ failed its test")) << r.out;
    }
  }
}

TEST_F(ArjRole, RecommentFromResponseFile) {
  std::string lines20;
  for (int i = 1; i <= 20; ++i) lines20 += "line " + std::to_string(i) + "\r\n";
  std::string first16 = lines20.substr(0, lines20.find("line 17"));
  struct comment_case {
    const char* label;
    std::string comment_file;
    std::string response;
    std::string stored;
  } cases[] = {
      {"CR LF response line, dot line kept", "Hello\r\n.\r\nBye\r\n", "!C:\\BBS\\ARJCMT.$$$\r\n", "Hello\r\n.\r\nBye\r\n"},
      {"response line without line end", "one line\r\n", "!C:\\BBS\\ARJCMT.$$$", "one line\r\n"},
      {"cut to 16 lines", lines20, "!C:\\BBS\\ARJCMT.$$$\r\n", first16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new archive for each case, without the comment the previous case stored.
    write_file(drive.upload + "/FOO.ARJ", real_arj({{"A.COM", "MZ com", 0}}));
    write_file(drive.root + "/BBS/ARJCMT.$$$", c.comment_file);
    // The response is handed over by address, with or without its line end; the second case shows
    // that a missing CR LF does not spoil the file name.
    child_result r = run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &c.response);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    formats::arj_walk walk;
    std::string reason;
    ASSERT_TRUE(formats::walk_arj_headers(bytes_of(read_file(drive.upload + "/FOO.ARJ")), "FOO.ARJ", walk, reason)) << reason;
    EXPECT_EQ(c.stored, walk.archive_comment);
    // Our own walk has read the comment back; arj's test now confirms that the rewritten archive
    // is still good to the real program.
    EXPECT_EQ(0, run_tool(drive.upload, {"arj", "t", "-+", "FOO.ARJ"}).exit_code);
    // The exact listing also fails if the command leaves a temporary file beside the upload.
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}

TEST_F(ArjRole, RecommentFailuresLeaveTheArchiveAlone) {
  std::string good = real_arj({{"A.COM", "MZ com", 0}});
  std::string broken = good;
  // Byte 10 lies inside the main header, behind its four bytes of id and size. The archive comment
  // belongs to that same header, so the command must notice the damage before it writes a new CRC
  // over it.
  broken[10] ^= 0x10;  // main header CRC
  // The comment file is there in every case, so the case with a missing file has to name another
  // one, NONE.$$$.
  write_file(drive.root + "/BBS/ARJCMT.$$$", "comment\r\n");
  struct failure_case {
    const char* label;
    std::string archive;
    std::string response;
  } cases[] = {
      {"broken header", broken, "!C:\\BBS\\ARJCMT.$$$\r\n"},
      {"missing comment file", good, "!C:\\BBS\\NONE.$$$\r\n"},
      {"response without !", good, "C:\\BBS\\ARJCMT.$$$\r\n"},
      {"empty response", good, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = run_standin(drive, "arj.exe", {"c", "C:\\UPLOAD\\FOO.ARJ"}, {}, &c.response);
    EXPECT_NE(0, r.exit_code);
    // Compared as whole contents: a partly written or newly stamped archive would fail even if it
    // were still readable.
    EXPECT_EQ(c.archive, read_file(drive.upload + "/FOO.ARJ"));
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}

// Members arj would write to one file all land under names of their own
// and are scanned: the infected one is never replaced by its clean twin,
// and each landed file is the stored member's exact data.
TEST_F(ArjRole, MembersThatShareANameAreAllScanned) {
  const std::string evil = eicar_text();
  struct flatten_case {
    const char* label;
    std::vector<member> files;  // stored as their base names ("-e")
    std::vector<std::string> landed;
    std::vector<std::string> console;
  } cases[] = {
      {"same name twice, infected first", {{"A/EVIL.EXE", evil, 0}, {"B/EVIL.EXE", "MZ clean", 0}},
       {"EVIL.EXE", "EVIL~1.EXE"}, {"ARJ: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"three of one name", {{"A/GAME.COM", "MZ one", 0}, {"B/GAME.COM", evil, 0}, {"C/GAME.COM", "MZ three", 0}},
       {"GAME.COM", "GAME~1.COM", "GAME~2.COM"},
       {"ARJ: GAME.COM is scanned as GAME~1.COM", "ARJ: GAME.COM is scanned as GAME~2.COM"}},
      {"case twins", {{"EVIL.EXE", evil, 0}, {"B/evil.exe", "MZ clean", 0}}, {"EVIL.EXE", "EVIL~1.EXE"},
       {"ARJ: evil.exe is scanned as EVIL~1.EXE"}},
  };
  // The first member keeps its name and later ones get ~1, ~2 and so on in archive order. Names
  // that differ in case alone count as the same, so evil.exe lands as EVIL~1.EXE.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.ARJ", dos_arj(c.files));
    child_result r = extract();
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(c.landed, folder_names(drive.work));
    std::vector<std::string> stored;
    for (const member& f : c.files) stored.push_back(f.data);
    // Both sides are sorted by content. A member overwritten by its twin would show up as a
    // missing entry, even where the file names look right.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, work_contents());
    for (const std::string& line : c.console) EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    // One member of each archive is infected, at the first or second place, so this checks that
    // neither position hides it.
    EXPECT_EQ(1, scan().exit_code) << "the infected member went unscanned";
    EXPECT_EQ((std::vector<std::string>{"FOO.ARJ", "WORK"}), folder_names(drive.upload));
  }
}

// arj's own masks ("*.[eE][xX][eE]") skip names that other unpackers write
// as GAME.EXE; every member with such a name is extracted and scanned, and
// only plain 8.3 names no mask matches are left out.
TEST_F(ArjRole, NamesThatSlipPastTheMasksAreScanned) {
  struct name_case {
    const char* name;
    bool scanned;
  } cases[] = {
      {"GAME.EXE.", true}, {"GAME.EXE ", true}, {"GAME.EXE;1", true},  {"GAME.EXE:ads", true},
      {"GAME.EXEQ", true}, {"G\xC3\x81ME.TXT", true}, {"GAME.exe", true},
      {"GAME.TXT", false}, {"README", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_work();
    // The infected member has the name under test; PLAIN.DOC is a second member that no mask
    // matches and that must not land in any case.
    write_file(drive.upload + "/FOO.ARJ", dos_arj({{c.name, eicar_text(), 0}, {"PLAIN.DOC", "text", 0}}));
    child_result r = extract();
    if (c.scanned) {
      EXPECT_EQ(0, r.exit_code) << r.out;
      // One file with the EICAR text is expected, whatever name it landed under. This also shows
      // that PLAIN.DOC was left out.
      EXPECT_EQ((std::vector<std::string>{eicar_text()}), work_contents());
      EXPECT_EQ(1, scan().exit_code);
    } else {
      // GAME.TXT and README hold the EICAR text too, so the choice is made by name and not by
      // content: with no match, the result is code 11 and an empty directory.
      EXPECT_EQ(11, r.exit_code) << r.out;
      EXPECT_TRUE(folder_names(drive.work).empty());
    }
  }
}

// Every byte of an archive that passes belongs to the main header, one
// entry's header and data, or the end header; nothing follows but transfer
// padding; and arj's listing and test account for every entry we read.
// Volumes never pass: what the other volumes hold is never screened.
TEST_F(ArjRole, EveryByteBelongsToOneEntryThatArjAccountsFor) {
  std::string filler;
  // Grows line by line to at least 60000 bytes, which is more than one 50K volume holds. The EICAR
  // text appended to it therefore falls into the second volume.
  for (int i = 0; filler.size() < 60000; ++i) filler += "line " + std::to_string(i) + " of a long program\r\n";
  // GAME.EXE is split over two volumes of 50 000 bytes, EICAR in its second part.
  std::vector<std::string> set =
      dos_arj_volumes({{"GAME.EXE", filler + eicar_text(), 0}, {"SMALL.COM", "MZ small", 0}}, {"-v50K"});
  // Both volumes are used by index below, so the test cannot go on with any other number.
  ASSERT_EQ(2u, set.size());
  // Entry 0 is A.COM and entry 1 is B.EXE; the header changes below pick their member by these
  // indexes.
  const std::string good = dos_arj({{"A.COM", "MZ com", 0}, {"B.EXE", "MZ exe", 0}});
  // The padding cases mark the limit: 1023 bytes after the end header pass and 1024 fail. In each
  // row the archive extracts exactly when its test finds it intact.
  struct bytes_case {
    const char* label;
    std::string archive;
    const char* report_part;  // empty: intact
    bool extracts;
  } cases[] = {
      {"good", good, "", true},
      {"transfer padding", good + std::string(1023, '\x1A'), "", true},
      {"NUL padding", good + std::string(200, '\0'), "", true},
      {"padding too long", good + std::string(1024, '\x1A'), "are not transfer padding", false},
      {"data after the end", good + "JUNK", "are not transfer padding", false},
      {"first volume of a set", set[0], "FOO.ARJ is one volume of a multi-volume set", false},
      {"last volume renamed .ARJ", set[1], "GAME.EXE continues from another volume", false},
      {"a member marked to go on", with_header_byte(good, 1, 4, 0x04), "B.EXE continues in another volume", false},
      {"a member arj's test skips", with_header_byte(good, 1, 2, 60), "arj tested 1 of the 2 entries", false},
      {"an entry of no known kind", with_header_byte(good, 0, 6, 9), "of no known kind", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.ARJ", c.archive);
    child_result r = test();
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    if (std::string(c.report_part).empty()) {
      EXPECT_EQ(0, r.exit_code) << r.out;
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      EXPECT_NE(std::string::npos, r.out.find(c.report_part)) << r.out;
      ASSERT_FALSE(lines.empty());
      // The reason may stand anywhere in the report, but the verdict must be the whole last line.
      EXPECT_EQ("FOO.ARJ failed its test", lines.back());
    }
    // Extraction is run on the same archive to show that it refuses what the test refuses, and is
    // not a way around it.
    child_result e = extract();
    if (c.extracts) {
      EXPECT_EQ(0, e.exit_code) << e.out;
    } else {
      EXPECT_NE(0, e.exit_code) << e.out;
      EXPECT_NE(11, e.exit_code) << "an extraction that found nothing lets the archive go unscanned\n" << e.out;
    }
  }
}

// An upload named "-T.ARJ" reaches arj as a file name in every command,
// under its DOS path as the screener gives it and as a bare name.
TEST_F(ArjRole, NamesBeginningWithADashAreNames) {
  const std::string archive = dos_arj({{"A.COM", "MZ com", 0}});
  write_file(drive.root + "/BBS/ARJCMT.$$$", "Screened.\r\n");
  const std::string response = "!C:\\BBS\\ARJCMT.$$$\r\n";
  for (const char* name : {"C:\\UPLOAD\\-T.ARJ", "-T.ARJ"}) {
    SCOPED_TRACE(name);
    clear_work();
    // Put back for each spelling, since the c command below has stored a comment in it by the end
    // of a pass.
    write_file(drive.upload + "/-T.ARJ", archive);
    child_result e = run_standin(drive, "arj.exe", {"e", name, "\\UPLOAD\\WORK\\", "*.com", "*.exe", "*.ovr"});
    EXPECT_EQ(0, e.exit_code) << e.out;
    EXPECT_EQ((std::vector<std::string>{"A.COM"}), folder_names(drive.work));
    child_result t = run_standin(drive, "arj.exe", {"t", name});
    EXPECT_EQ(0, t.exit_code) << t.out;
    // arj is given the name with "./" in front, so its first character is no longer the dash that
    // marks an option.
    EXPECT_NE(std::string::npos, t.out.find("Processing archive: ./-T.ARJ")) << t.out;
    child_result c = run_standin(drive, "arj.exe", {"c", name}, {}, &response);
    EXPECT_EQ(0, c.exit_code) << c.out;
    formats::arj_walk walk;
    std::string reason;
    ASSERT_TRUE(formats::walk_arj_headers(bytes_of(read_file(drive.upload + "/-T.ARJ")), "-T.ARJ", walk, reason)) << reason;
    EXPECT_EQ("Screened.\r\n", walk.archive_comment);
  }
  // Neither spelling may leave a second archive or a temporary file behind.
  EXPECT_EQ((std::vector<std::string>{"-T.ARJ", "WORK"}), folder_names(drive.upload));
}

// The archive comment is uploader text: in the report it stands only behind
// the quoting prefix, escaped, so no line of it reads as the screener's own
// and no byte of it ends a line or the report. A member name with a control
// character fails the test before arj prints it.
TEST_F(ArjRole, UploaderTextInTheReportIsQuoted) {
  // Worded like a line of the screener's own, to see whether a comment can pass for one.
  const std::string fake = "File CMT.ARJ moved to DIR C:\\FILES";
  // The literal is split after \x1A because the "a" of "after" is a hex digit and would be read as
  // part of the escape. The text mixes a bare LF, a CR LF, an escape sequence and a Ctrl-Z.
  const std::string comment_file = fake + "\nsecond\x1B[31m line\r\n\x1A" + "after Ctrl-Z\r\n";
  write_file(drive.root + "/cmt.txt", comment_file);
  std::string archive = dos_arj({{"A.COM", "MZ com", 0}}, {"-z" + drive.root + "/cmt.txt"});
  write_file(drive.upload + "/FOO.ARJ", archive);
  child_result r = test();
  EXPECT_EQ(0, r.exit_code) << r.out;
  std::vector<std::string> lines;
  EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
  // The bare LF ends the first quoted line, and the next one gets a prefix of its own. Control
  // bytes come out as visible text, ESC as the four characters \x1B, and what follows the Ctrl-Z
  // is still shown.
  EXPECT_TRUE(has_line(r.out, "  > " + fake)) << r.out;
  EXPECT_TRUE(has_line(r.out, "  > second\\x1B[31m line")) << r.out;
  EXPECT_TRUE(has_line(r.out, "  > \\x1Aafter Ctrl-Z")) << r.out;
  for (const std::string& line : lines) {
    EXPECT_NE(fake, line);
    // Read as unsigned, because a plain char can be negative for bytes from 0x80 up. What is
    // allowed is printable ASCII, 0x20 to 0x7E.
    for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
  }
  // Checked on the raw report, independent of how it was split into lines.
  EXPECT_EQ(std::string::npos, r.out.find('\x1A'));

  // A carriage return, a line feed and an escape sequence, each inside a member name.
  for (const char* name : {"EVIL\x0D.EXE", "A\nFile X.ARJ moved.EXE", "B\x1B[2J.COM"}) {
    // The name is escaped here too, so that a failing case does not send its control bytes to the
    // terminal.
    SCOPED_TRACE(escape_upload_text(name));
    write_file(drive.upload + "/FOO.ARJ", make_stored_arj({{name, "MZ", 0}}));
    child_result bad = test();
    EXPECT_NE(0, bad.exit_code);
    EXPECT_TRUE(split_lf_report(bad.out, lines)) << bad.out;
    EXPECT_NE(std::string::npos, bad.out.find("holds a member whose name has a control character")) << bad.out;
    // "Testing" is how arj's own member lines begin, so its absence shows that none of them
    // reached the report.
    EXPECT_EQ(std::string::npos, bad.out.find("Testing")) << "arj's raw output was copied: " << bad.out;
    for (const std::string& line : lines)
      for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
  }
}

// Needs no drive and runs no program: the listings are composed here and compared with the walk of
// a two-entry archive.
TEST(ArjListing, ArjsVerboseLinesAgainstTheWalk) {
  const std::string head =
      "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\nProcessing archive: FOO.ARJ\n"
      "Rev/Host OS    Original Compressed Ratio DateTime modified Chapters Attributes/GUA\n"
      "------------ ---------- ---------- ----- ----------------- -------------- -----\n";
  // Composes one entry line with both sizes right-aligned in columns of 11, so two sizes take 22
  // characters of the buffer. The name appears twice, first padded to 32 characters and then as it
  // is; a longer name is not cut.
  auto line = [](uint64_t original, uint64_t compressed, const std::string& name) {
    char sizes[32];
    std::snprintf(sizes, sizeof sizes, "%11llu%11llu", static_cast<unsigned long long>(original),
                  static_cast<unsigned long long>(compressed));
    std::string middle = name;
    middle.resize(middle.size() < 32 ? 32 : middle.size(), ' ');
    return " 11 MS-DOS  " + std::string(sizes) + " 1.000 25-01-01 12:00:00    0   0                .EXE    " + middle +
           " " + name + "\n";
  };
  formats::arj_walk walk;
  std::string reason;
  // The listings are measured against these two entries, of 3 and 2 bytes. The second has a folder
  // in its name, so a listing that gives just B.COM has to be caught.
  ASSERT_TRUE(formats::walk_arj_headers(bytes_of(make_stored_arj({{"A.EXE", "aaa", 0}, {"SUB\\B.COM", "bb", 0}})), "FOO.ARJ",
                               walk, reason))
      << reason;
  struct listing_case {
    const char* label;
    std::string output;
    const char* fault;  // empty: agrees; "shape": not read
  } cases[] = {
      {"agrees", head + line(3, 3, "A.EXE") + line(2, 2, "SUB\\B.COM"), ""},
      {"an entry more", head + line(3, 3, "A.EXE") + line(2, 2, "SUB\\B.COM") + line(1, 1, "C.EXE"),
       "arj lists 3 entries where its headers hold 2"},
      {"an entry less", head + line(3, 3, "A.EXE"), "arj lists 1 entry where its headers hold 2"},
      {"another name", head + line(3, 3, "A.EXE") + line(2, 2, "B.COM"), "entry 2 is SUB\\B.COM in its headers"},
      {"another size", head + line(3, 3, "A.EXE") + line(2, 9, "SUB\\B.COM"), "entry 2 (SUB\\B.COM) has other sizes"},
      {"no rule", "Processing archive: FOO.ARJ\n", "shape"},
      {"arj's own message", head + line(3, 3, "A.EXE") + "Bad header\n", "shape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<arj_listed_entry> entries;
    bool read = read_arj_listing(c.output, entries, reason);
    // Wrapped in a string so that the text is compared and not two pointers. These cases expect
    // the reader to reject the output, which leaves no entries to compare.
    if (std::string(c.fault) == "shape") {
      EXPECT_FALSE(read);
      EXPECT_FALSE(reason.empty());
      continue;
    }
    ASSERT_TRUE(read) << reason;
    std::string fault = arj_listing_fault(walk, entries);
    if (std::string(c.fault).empty()) EXPECT_EQ("", fault);
    else EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
  }
  uint64_t count = 0;
  // There is one "Testing" line but the total says 2, so the count comes from the total line and
  // not from counting members.
  EXPECT_TRUE(read_arj_tested_count("Testing A.EXE  OK\n     2 file(s)\n", count));
  EXPECT_EQ(2u, count);
  // Without the total line there is no count to trust, and the reader has to say so.
  EXPECT_FALSE(read_arj_tested_count("Testing A.EXE  OK\n", count));
}

}  // namespace
