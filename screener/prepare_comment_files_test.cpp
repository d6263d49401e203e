/*
 * Feeds comment texts through the preparation step and compares both output files byte for byte.
 * Plain cases call it in this process with the path set directly in the configuration. Cases that
 * need their own standard input, or that stop on an I/O failure, run the probe program as a child
 * on its own drive, where the path comes from a written configuration file.
 */
#include "screener/prepare_comment_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "screener/run_test_drive.h"
#include "screener/screener_state.h"

using namespace test_support;

namespace {

// Lines "L1" .. "Ln", each ended by CR LF.
std::string numbered(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "L" + std::to_string(n) + "\r\n";
  return text;
}

// The ARJ file gets a line only if more text follows it within the first 16 reads. With 16 lines,
// the last read finds the end behind L16 and only 15 are written; with 17, L17 still follows and
// L16 is written too. The main file has no such limit and always gets at least one line.
TEST(prepare_comment_files, lines_of_each_file) {
  const std::string long_line(300, 'x');
  // A line keeps its first 255 characters; the other 45 are dropped, not carried over into a line
  // of their own.
  const std::string cut_line = long_line.substr(0, 255) + "\r\n";
  struct case_row {
    const char* name;
    std::string comment;
    std::string arj;
    std::string main;
  } rows[] = {
      {"empty", "", "", "\r\n"},
      {"begins with ctrl-z",
       "\x1a"
       "A\r\n",
       "", "\r\n"},
      {"one line", "A\r\n", "", "A\r\n"},
      {"one line without line end", "A", "", "A\r\n"},
      {"two lines, the second empty", "A\r\n\r\n", "A\r\n", "A\r\n\r\n"},
      {"three lines", "A\r\nB\r\nC\r\n", "A\r\nB\r\n", "A\r\nB\r\nC\r\n"},
      {"three lines, no end after the last", "A\r\nB\r\nC", "A\r\nB\r\n", "A\r\nB\r\nC\r\n"},
      {"ctrl-z in the middle",
       "A\r\nB\x1a"
       "C\r\n",
       "A\r\n", "A\r\nB\r\n"},
      {"lone cr ends a line", "A\rB\r", "A\r\n", "A\r\nB\r\n"},
      {"lf alone is text", "A\nB\n", "", "A\nB\n\r\n"},
      {"blanks kept", "  A  \r\n \r\n", "  A  \r\n", "  A  \r\n \r\n"},
      {"16 lines", numbered(1, 16), numbered(1, 15), numbered(1, 16)},
      {"17 lines", numbered(1, 17), numbered(1, 16), numbered(1, 17)},
      {"18 lines", numbered(1, 18), numbered(1, 16), numbered(1, 18)},
      {"20 lines", numbered(1, 20), numbered(1, 16), numbered(1, 20)},
      {"300 characters", long_line + "\r\nB\r\n", cut_line, cut_line + "B\r\n"},
  };
  config.slots[slot::comment_path].assign("COMMENT.TXT");
  for (const auto& row : rows) {
    write_file(drive_c() + "/COMMENT.TXT", row.comment);
    // Leftovers of a stopped run are emptied, not appended to.
    write_file(drive_c() + "/ARJCMT.$$$", "old ARJ comment\r\n");
    write_file(drive_c() + "/MAINCMNT.$$$", "old main comment\r\n");
    prepare_comment_files();
    EXPECT_EQ(row.arj, read_file(drive_c() + "/ARJCMT.$$$")) << row.name;
    EXPECT_EQ(row.main, read_file(drive_c() + "/MAINCMNT.$$$")) << row.name;
    // The operator's own file must come through unchanged.
    EXPECT_EQ(row.comment, read_file(drive_c() + "/COMMENT.TXT")) << row.name;
  }
}

TEST(prepare_comment_files, comment_elsewhere_is_read_where_it_lies) {
  write_file(drive_d() + "/NOTES/COMMENT.TXT", "A\r\nB\r\n");
  // The second spelling, in lower case and with forward slashes, must reach the same file.
  for (const char* path : {"D:\\NOTES\\COMMENT.TXT", "d:/notes/comment.txt"}) {
    // Without this the second path could pass on the files made for the first.
    remove_tree(drive_c() + "/ARJCMT.$$$");
    remove_tree(drive_c() + "/MAINCMNT.$$$");
    config.slots[slot::comment_path].assign(path);
    prepare_comment_files();
    EXPECT_EQ("A\r\n", read_file(drive_c() + "/ARJCMT.$$$")) << path;
    EXPECT_EQ("A\r\nB\r\n", read_file(drive_c() + "/MAINCMNT.$$$")) << path;
    // Output goes to the current directory, not next to the comment file.
    EXPECT_FALSE(path_exists(drive_d() + "/NOTES/ARJCMT.$$$")) << path;
  }
}

TEST(prepare_comment_files, missing_comment_file_is_an_orderly_stop) {
  // A missing file, a missing directory, a root directory and another drive all count as a comment
  // file that cannot be opened. The empty pattern accepts any error output, so only exit code 0 is
  // checked.
  for (const char* path : {"C:\\NONE.TXT", "C:\\NODIR\\COMMENT.TXT", "C:\\", "E:\\COMMENT.TXT"}) {
    config.slots[slot::comment_path].assign(path);
    EXPECT_EXIT(prepare_comment_files(), ::testing::ExitedWithCode(0), "") << path;
  }
}

// Of five lines the first pass reads all and writes four; the second pass finds nothing left and
// writes one empty line. Of twenty it reads 16, and the main file starts at L17.
TEST(prepare_comment_files, standard_input_is_read_on_without_rewinding) {
  struct case_row {
    const char* name;
    std::string input;
    std::string arj;
    std::string main;
  } rows[] = {
      {"nothing", "", "", "\r\n"},
      {"five lines", numbered(1, 5), numbered(1, 4), "\r\n"},
      {"twenty lines", numbered(1, 20), numbered(1, 16), numbered(17, 20)},
  };
  for (const auto& row : rows) {
    child_drive drive("comment-stdin");
    // Only the first value is given, so comment_path stays empty, which means standard input.
    write_file(drive.at("VORKELT.CFG"), config_text({"C:\\UPLOAD"}));
    child_options o = drive.options({probe_program(), "configuration"});
    o.stdin_null = false;
    o.stdin_data = row.input;
    child_result r = run_child(o);
    ASSERT_EQ(0, r.exit_code) << row.name << "\n" << r.out << r.err;
    EXPECT_EQ(row.arj, read_file(drive.at("ARJCMT.$$$"))) << row.name;
    EXPECT_EQ(row.main, read_file(drive.at("MAINCMNT.$$$"))) << row.name;
  }
}

TEST(prepare_comment_files, comment_file_that_cannot_be_made_is_an_io_failure_stop) {
  // The ARJ file is created first, so the second round fails with that one already made.
  for (const char* blocked : {"ARJCMT.$$$", "MAINCMNT.$$$"}) {
    child_drive drive("comment-ro");
    std::vector<std::string> values(16);
    values[slot::comment_path] = "C:\\COMMENT.TXT";
    write_file(drive.at("VORKELT.CFG"), config_text(values));
    write_file(drive.at("COMMENT.TXT"), "A\r\n");
    write_file(drive.at(blocked), "kept\r\n");
    // Read-only by the DOS rule (no write bit for anyone), which holds for root too.
    ASSERT_EQ(0, chmod(drive.at(blocked).c_str(), 0444));
    child_result r = run_child(drive.options({probe_program(), "configuration"}));
    // DOS error 5, access denied, is also the exit code.
    EXPECT_EQ(5, r.exit_code) << blocked << "\n" << r.out;
    // Position 0 means that nothing was printed before the error line.
    EXPECT_EQ(0u, r.out.find("Runtime error 005 at ")) << blocked << "\n" << r.out;
    // The failed create must not have emptied the file.
    EXPECT_EQ("kept\r\n", read_file(drive.at(blocked))) << blocked;
  }
}

}  // namespace
