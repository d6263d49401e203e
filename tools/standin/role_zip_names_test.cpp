// PKUNZIP and PKZIP on member and upload names: names that meet once
// flattened, names that slip past the masks, names that look like options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "formats/zip_directory.h"

#include "tools/standin/role_zip_fixture.h"

using namespace test_support;

namespace {

// Flattening: members that meet on one name once their folders are gone
// (or that share one from the start) all land, each under its own 8.3 name,
// and the scanner sees the infected one.
TEST_F(ZipRole, MembersSharingANameAllLandAndAreScanned) {
  const std::string eicar = eicar_text(), clean = "MZ clean program";
  std::string db = write_eicar_database(drive.root + "/db");
  std::string src = drive.root + "/src";
  write_file(src + "/A/EVIL.EXE", eicar);
  write_file(src + "/B/EVIL.EXE", clean);
  // The archive stores each path whole, so its two files differ only in their folders and meet on
  // EVIL.EXE when extracted. ASSERT stops the test here if zip fails, as the first case is built
  // from the file it writes.
  ASSERT_EQ(0, run_tool(src, {"zip", "-q", "-r", drive.root + "/REAL.ZIP", "A", "B"}).exit_code);
  std::string real_folders = read_file(drive.root + "/REAL.ZIP");
  struct flat_case {
    const char* label;
    std::string archive;
    // Compared element by element, so the names must stand in the order folder_names returns them.
    std::vector<std::string> landed;
    // An empty list leaves the console text unchecked: X.EXE and X.EXE/Y.EXE flatten to X.EXE and
    // Y.EXE, which don't meet, so there is no new name to look for.
    std::vector<std::string> lines;  // console lines the extraction must write
  } cases[] = {
      {"folders made by zip",
       real_folders,
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"PKUNZIP: B/EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"one name stored twice",
       make_stored_zip({{"EVIL.EXE", eicar, 0}, {"EVIL.EXE", clean, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"PKUNZIP: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"clean one first",
       make_stored_zip({{"EVIL.EXE", clean, 0}, {"EVIL.EXE", eicar, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"PKUNZIP: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"case twins",
       make_stored_zip({{"EVIL.EXE", eicar, 0}, {"evil.exe", clean, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"PKUNZIP: evil.exe is scanned as EVIL~1.EXE"}},
      {"a climbing twin",
       make_stored_zip({{"../EVIL.EXE", eicar, 0}, {"EVIL.EXE", clean, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"PKUNZIP: EVIL.EXE is scanned as EVIL~1.EXE"}},
      {"a file where a folder must be",
       make_stored_zip({{"X.EXE", eicar, 0}, {"X.EXE/Y.EXE", clean, 0}}),
       {"X.EXE", "Y.EXE"},
       {}},
      {"a DOS folder beside a Unix one",
       make_stored_zip({{"A\\EVIL.EXE", eicar, 0}, {"A/EVIL.EXE", clean, 0}}),
       {"EVIL.EXE", "EVIL~1.EXE"},
       {"PKUNZIP: A/EVIL.EXE is scanned as EVIL~1.EXE"}},
  };
  // Which of the two names gets which content changes from case to case, so the contents are
  // compared as one sorted list, apart from the names.
  std::vector<std::string> both = {clean, eicar};
  std::sort(both.begin(), both.end());
  for (const flat_case& c : cases) {
    SCOPED_TRACE(c.label);
    // A file left from the case before would be listed among the landed names and could take
    // EVIL.EXE first, so every case starts with an empty folder.
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    write_file(drive.upload + "/FLAT.ZIP", c.archive);
    child_result r = extract("FLAT.ZIP");
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(c.landed, folder_names(drive.work)) << r.out;
    EXPECT_EQ(both, folder_contents(drive.work));
    std::vector<std::string> lines;
    EXPECT_TRUE(split_lf_report(r.out, lines)) << r.out;
    // Whole lines are compared, not parts of them; other lines may stand between them in the
    // output.
    for (const std::string& line : c.lines)
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line << "\n" << r.out;
    // Each case holds the EICAR text in one of its two members, so the answer must be 1 under
    // whichever name that member landed.
    child_result scan = run_standin(drive, "scan.exe", {"C:\\UPLOAD\\WORK\\", "/NOMEM"}, {"VORKELT_CLAMAV_DB=" + db});
    EXPECT_EQ(1, scan.exit_code) << scan.out;
  }
}

// Selection: a member is left out only when every name it carries is a
// plain 8.3 name no mask matches; these all carry one that is not.
TEST_F(ZipRole, NamesThatSlipPastTheMasksAreSelected) {
  // The nine bytes after the dot are U+FF25, U+FF38 and U+FF25 in UTF-8, the wide forms of E, X
  // and E. Flag 0x0800 in the table below is the zip header bit that declares a name to be UTF-8.
  const std::string fullwidth_exe = "GAME.\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA5";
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
      {"Unicode Path field with a wrong CRC",
       raw("GAME.TXT", "MZ bad crc", 0, unicode_path_field("OTHER", "GAME.COM"))},
      {"in a folder", raw("SUB/GAME.EXE.", "MZ folder")},
  };
  for (const selection_case& c : cases) {
    SCOPED_TRACE(c.label);
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    // README.TXT is the counterpart: a plain 8.3 name that must stay behind. Without it, an
    // extraction that ignored the masks would pass too.
    write_file(drive.upload + "/SLIP.ZIP", build_zip({c.member, raw("README.TXT", "plain text, not selected")}));
    child_result r = extract("SLIP.ZIP");
    EXPECT_EQ(0, r.exit_code) << r.out;
    std::vector<std::string> landed = folder_names(drive.work);
    // The test does not fix the landed name, so it needs exactly one file here: landed[0] is read
    // below, and its data shows which member it came from.
    ASSERT_EQ(1u, landed.size()) << r.out;
    EXPECT_EQ(c.member.data, read_file(drive.work + "/" + landed[0]));
    std::string stored = c.member.name;
    // Cuts the folders off: SUB/GAME.EXE. becomes GAME.EXE. with its last dot, and a name without
    // a slash stays whole.
    std::string base = stored.substr(stored.find_last_of('/') == std::string::npos ? 0 : stored.find_last_of('/') + 1);
    std::string upper = base;
    // The cast matters for the fullwidth name: toupper is undefined for negative values, which
    // bytes from 0x80 up are where char is signed.
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // A line is required only if the name changed by more than its case. If "GAME.EXE " landed as
    // GAME.EXE, the line would hold two blanks before "is": the stored one and the separator.
    if (landed[0] != upper) {
      std::string escaped;
      // The line quotes the stored name with its folders, not the base. The loop variable is
      // unsigned so that 0xEF prints as \xEF and not as a sign-extended number.
      for (unsigned char ch : stored) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", ch);
        escaped += (ch >= 0x20 && ch < 0x7F) ? std::string(1, static_cast<char>(ch)) : std::string(hex);
      }
      EXPECT_NE(std::string::npos, r.out.find("PKUNZIP: " + escaped + " is scanned as " + landed[0] + "\n")) << r.out;
    }
  }
}

// An upload's name is always a file name, whatever it begins with: every
// shape of command tail the screener writes, with such a name in it.
TEST_F(ZipRole, NamesThatLookLikeOptionsAreFileNames) {
  for (const char* name : {"-T.ZIP", "-X.ZIP", "-D.ZIP", "-Z.ZIP", "-@.ZIP"}) {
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
      // Written anew for each shape, so that the re-comment of one run cannot carry over into
      // another.
      write_file(drive.upload + "/" + name, make_stored_zip({{"A.EXE", "MZ a", 0}}));
      child_result r = run_standin(drive, s.program, s.args, {}, &s.input);
      EXPECT_EQ(0, r.exit_code) << r.out;
      EXPECT_EQ(std::string::npos, r.out.find("usage")) << r.out;
      EXPECT_EQ((std::vector<std::string>{name, "WORK"}), folder_names(drive.upload));
      // The labels choose the checks here and below, so a label changed in the table must be
      // changed here too.
      if (std::string(s.label) == "extraction") {
        EXPECT_EQ((std::vector<std::string>{"A.EXE"}), folder_names(drive.work));
      }
      if (std::string(s.label) == "re-comment") {
        std::vector<unsigned char> comment;
        ASSERT_TRUE(formats::read_zip_comment(bytes_of(read_file(drive.upload + "/" + name)), comment));
        EXPECT_EQ(s.input, std::string(comment.begin(), comment.end()));
      }
      // The listing above expects this archive and WORK alone, so the file must go before the next
      // name's turn.
      unlink((drive.upload + "/" + name).c_str());
    }
  }
}

// The archive's own name is the uploader's too: the lines that name it show
// it as member names are shown, while the tools still reach the file.
TEST_F(ZipRole, TheArchiveNameIsShownEscapedInEveryLine) {
  // The literal is split because a hex escape takes in every hex digit after it: \x9B followed by
  // 9A would be read as one number. C2 9B is U+009B in UTF-8, a control character that can start a
  // terminal sequence.
  const std::string name =
      "Z\xC2\x9B"
      "9A\xC2\x9BJ.ZIP";
  const std::string shown = "Z\\xC2\\x9B9A\\xC2\\x9BJ.ZIP";
  const std::string path = std::string("C:\\UPLOAD\\") + name;
  struct shape {
    const char* label;
    std::string bytes;  // the upload's, or none
    const char* program;
    std::vector<std::string> args;
    int exit_code;
    bool names_it;  // a line of the answer holds the shown name
  } shapes[] = {
      {"a test of a missing upload", "", "pkunzip.exe", {"-t", path}, 1, true},
      {"a test of an upload that is no zip", "not a zip at all", "pkunzip.exe", {"-t", path}, 1, true},
      {"an extraction of an upload that is no zip",
       "not a zip at all",
       "pkunzip.exe",
       {name, "*.exe", "C:\\UPLOAD\\WORK"},
       1,
       true},
      {"a test that passes", make_stored_zip({{"A.EXE", "MZ a", 0}}), "pkunzip.exe", {"-t", path}, 0, false},
      {"an extraction that passes",
       make_stored_zip({{"A.EXE", "MZ a", 0}}),
       "pkunzip.exe",
       {name, "*.exe", "C:\\UPLOAD\\WORK"},
       0,
       false},
  };
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.label);
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    // Removes the archive of the case before; the missing-upload case needs the name to be absent.
    unlink((drive.upload + "/" + name).c_str());
    // Empty bytes mean no file at all, not a file of length zero.
    if (!s.bytes.empty()) write_file(drive.upload + "/" + name, s.bytes);
    child_result r = run_standin(drive, s.program, s.args);
    // Only zero against nonzero is compared, so the 1 in the table stands for any failure.
    EXPECT_EQ(s.exit_code != 0, r.exit_code != 0) << r.out;
    // Holds for the passing cases too. A raw C2 or 9B byte would fail it, as would a CR.
    for (unsigned char c : r.out) EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t') << int(c) << r.out;
    if (s.names_it) {
      EXPECT_NE(std::string::npos, r.out.find(shown)) << r.out;
    }
    // A.EXE in the work folder shows that the raw name, not the escaped one, was used to open the
    // upload.
    if (s.exit_code == 0 && std::string(s.label).find("extraction") != std::string::npos) {
      EXPECT_EQ((std::vector<std::string>{"A.EXE"}), folder_names(drive.work));
    }
  }
}

}  // namespace
