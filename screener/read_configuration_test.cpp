/*
 * Checks how the configuration file becomes slots, skip flags and the target tail. Tests in this
 * process plant stale values first and then read the globals. The others start the probe program
 * on a drive of its own and search its printed report, because they need a missing file, piped
 * input or a terminal. As reading the configuration also prepares the comment files, a test that
 * expects success supplies a comment file or lets standard input stand in for it.
 */
#include "screener/read_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screener/prepare_comment_files.h"
#include "screener/run_test_drive.h"
#include "screener/screener_state.h"

using namespace test_support;

namespace {

// Built from the stored length, so the comparison covers exactly the characters the string claims
// to hold.
std::string text_of(const short_string<255>& s) { return std::string(s.text, s.length); }

// Sixteen lines as the setup program writes them, with the given program
// paths for LHA, PAK and ARJ.
std::vector<std::string> full_values(const std::string& lha, const std::string& pak, const std::string& arj) {
  return {"C:\\UPLOAD",
          "WORK",
          "SPARES",
          "C:\\TOOLS\\SCAN.EXE",
          "C:\\TOOLS\\PKUNZIP.EXE",
          " *.com *.exe *.ovr",
          " /NOMEM",
          lha,
          pak,
          " e",
          arj,
          "C:\\LOG.TXT",
          "C:\\TOOLS\\PKZIP.EXE",
          "C:\\DEST",
          "C:\\COMMENT.TXT",
          ""};
}

// Traced for C:\UPLOAD: dropping C and the colon leaves \UPLOAD, and the added backslash gives
// \UPLOAD\. A root directory ends up as two backslashes. With one character or none, the drops
// stop at empty and only the backslash remains.
TEST(make_target_tail, drops_two_characters_and_appends_backslash) {
  struct case_row {
    const char* target_dir;
    const char* tail;
  } rows[] = {
      {"C:\\UPLOAD", "\\UPLOAD\\"},
      {"C:\\", "\\\\"},
      {"\\UPLOAD", "PLOAD\\"},  // no drive: two characters go all the same
      {"C:", "\\"},
      {"C", "\\"},
      {"", "\\"},
      {"D:\\FILES\\IN", "\\FILES\\IN\\"},
  };
  for (const auto& row : rows) {
    config.slots[slot::target_dir].assign(row.target_dir);
    // Shows that the old tail is replaced, not extended.
    target_tail.assign("stale");
    make_target_tail();
    EXPECT_EQ(row.tail, text_of(target_tail)) << "target_dir \"" << row.target_dir << "\"";
  }
}

// One missing PAK path turns on three flags at once, for ARC, PAK and SDN, so they share one
// expected value; LHA and ARJ each decide only their own flag.
TEST(read_configuration, skip_flags_follow_empty_program_paths) {
  struct case_row {
    const char* name;
    std::vector<std::string> values;
    bool lzh, arc_pak_sdn, arj;
  } rows[] = {
      {"all present", full_values("C:\\T\\LHA.EXE", "C:\\T\\PAK.EXE", "C:\\T\\ARJ.EXE"), false, false, false},
      {"no lha", full_values("", "C:\\T\\PAK.EXE", "C:\\T\\ARJ.EXE"), true, false, false},
      {"no pak", full_values("C:\\T\\LHA.EXE", "", "C:\\T\\ARJ.EXE"), false, true, false},
      {"no arj", full_values("C:\\T\\LHA.EXE", "C:\\T\\PAK.EXE", ""), false, false, true},
      {"none of the three", full_values("", "", ""), true, true, true},
      // A blank is a value: only an empty slot turns a flag on.
      {"blank paths", full_values(" ", " ", " "), false, false, false},
  };
  // Empty paths of the always-needed programs set nothing.
  rows[0].values[3] = rows[0].values[4] = rows[0].values[12] = "";

  write_file(drive_c() + "/COMMENT.TXT", "Checked.\r\n");
  for (const auto& row : rows) {
    write_file(drive_c() + "/VORKELT.CFG", config_text(row.values));
    // Everything starts switched on and every slot filled, so a flag found off or a slot found
    // empty was really reset by the call.
    suppress_testing = suppress_recomment = suppress_moving = true;
    skip_zip = skip_lzh = skip_arc = skip_pak = skip_arj = skip_sdn = true;
    for (auto& value : config.slots) value.assign("stale");

    read_configuration();

    EXPECT_FALSE(suppress_testing || suppress_recomment || suppress_moving) << row.name;
    EXPECT_FALSE(skip_zip) << row.name;
    EXPECT_EQ(row.lzh, skip_lzh) << row.name;
    EXPECT_EQ(row.arc_pak_sdn, skip_arc) << row.name;
    EXPECT_EQ(row.arc_pak_sdn, skip_pak) << row.name;
    EXPECT_EQ(row.arc_pak_sdn, skip_sdn) << row.name;
    EXPECT_EQ(row.arj, skip_arj) << row.name;
    for (int s = 0; s < config_slot_count; ++s) {
      // The file has 16 lines, so slots 16 and up have no value in it and must have been emptied.
      std::string expected = s < 16 ? row.values[s] : "";
      EXPECT_EQ(expected, std::string(config.slots[s].text, config.slots[s].length)) << row.name << ", slot " << s;
    }
  }
  // The comment files were made on the way.
  EXPECT_EQ("Checked.\r\n", read_file(drive_c() + "/" + main_comment_name));
}

// The child prints "slot N=[value]" for every slot, then the flags and tail.
std::string slot_line(int s, const std::string& value) { return "slot " + std::to_string(s) + "=[" + value + "]"; }

TEST(read_configuration, short_file_leaves_the_rest_empty_and_reads_comment_from_stdin) {
  child_drive drive("short-cfg");
  // Eight lines: slots 8 to 20 empty, comment_path empty = standard input.
  std::vector<std::string> values = full_values("C:\\T\\LHA.EXE", "C:\\T\\PAK.EXE", "C:\\T\\ARJ.EXE");
  // Keeps slots 0 to 7, which makes the LHA path the last value; the PAK and ARJ paths are lost.
  values.resize(8);
  write_file(drive.at("VORKELT.CFG"), config_text(values));
  child_options o = drive.options({probe_program(), "configuration"});
  o.stdin_null = false;
  o.stdin_data = "From the pipe\r\nSecond\r\n";
  child_result r = run_child(o);
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find(slot_line(7, "C:\\T\\LHA.EXE"))) << r.out;
  for (int s = 8; s < config_slot_count; ++s)
    EXPECT_NE(std::string::npos, r.out.find(slot_line(s, ""))) << s << "\n" << r.out;
  // The skip digits begin with ZIP and LZH, and the fifth is ARJ. Only the first two are off here,
  // since ZIP has no path test and the LHA path is present.
  EXPECT_NE(std::string::npos, r.out.find("options=000 skip=001111")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("tail=[\\UPLOAD\\]")) << r.out;
  // The second piped line has nothing after it, so it is read but not written to this file.
  EXPECT_EQ("From the pipe\r\n", read_file(drive.at("ARJCMT.$$$")));
  // The first pass read standard input to its end; nothing is rewound.
  EXPECT_EQ("\r\n", read_file(drive.at("MAINCMNT.$$$")));
}

TEST(read_configuration, empty_file_turns_on_every_skip_flag_but_zip) {
  // In the second text Ctrl-Z comes first and ends the file, so the value behind it is never read
  // and the result equals that of an empty file.
  for (const char* bytes : {"",
                            "\x1a"
                            "C:\\UPLOAD;\r\n"}) {
    child_drive drive("empty-cfg");
    write_file(drive.at("VORKELT.CFG"), bytes);
    child_result r = run_child(drive.options({probe_program(), "configuration"}));
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (int s = 0; s < config_slot_count; ++s)
      EXPECT_NE(std::string::npos, r.out.find(slot_line(s, ""))) << s << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("options=000 skip=011111")) << r.out;
    // An empty target directory still gets its backslash.
    EXPECT_NE(std::string::npos, r.out.find("tail=[\\]")) << r.out;
    EXPECT_EQ("", read_file(drive.at("ARJCMT.$$$")));
    EXPECT_EQ("\r\n", read_file(drive.at("MAINCMNT.$$$")));
  }
}

// The configuration names C:\COMMENT.TXT, but no such file is put on the drive. The open comes
// before either output file is created, so the stop leaves the drive as it was.
TEST(read_configuration, missing_comment_file_stops_before_anything_is_made) {
  child_drive drive("no-comment");
  write_file(drive.at("VORKELT.CFG"), config_text(full_values("", "", "")));
  child_result r = run_child(drive.options({probe_program(), "configuration"}));
  EXPECT_EQ(0, r.exit_code);
  // Compared whole, so the message must be the only output.
  EXPECT_EQ(std::string(comment_missing_message) + "\n", without_cr(r.out));
  EXPECT_EQ(std::string::npos, r.out.find("slot 0=")) << "the read went on after the stop";
  EXPECT_FALSE(path_exists(drive.at("ARJCMT.$$$")));
  EXPECT_FALSE(path_exists(drive.at("MAINCMNT.$$$")));
}

// Unattended (cron, a closed input): no one can type the path, and the run
// ends with one line and its own exit code, never a runtime error.
TEST(read_configuration, end_of_console_input_at_the_prompt_ends_the_run_with_a_line) {
  // No configuration file is written, so the first open fails and the prompt appears.
  child_drive drive("no-cfg-eof");
  child_result r = run_child(drive.options({probe_program(), "configuration"}));
  EXPECT_EQ(no_configuration_exit_code, r.exit_code);
  // The closing line must come directly after a prompt: the end of input is noticed at the first
  // failed read, without asking again.
  EXPECT_NE(std::string::npos, r.out.find(std::string(config_missing_prompt) + "\n" + no_configuration_message + "\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Runtime error ")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("slot 0=")) << r.out;
}

// Counts how often part occurs. The search resumes one character after each hit, so overlapping
// hits would count as well.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The first answer names a file that does not exist and brings the prompt back. In the second, the
// delete character removes the x, so sub\mx becomes sub\my.cfg, which opens SUB/MY.CFG although
// the case differs.
TEST(read_configuration, prompts_on_the_terminal_until_a_file_opens) {
  child_drive drive("prompt");
  write_file(drive.at("SUB/MY.CFG"),
             config_text({"D:\\IN", "WORK", "", "", "", "", "", "", "", "", "", "", "", "", "C:\\COMMENT.TXT", ""}));
  write_file(drive.at("COMMENT.TXT"), "Hello\r\n");
  pty_session s;
  ASSERT_TRUE(pty_start(s, drive.options({probe_program(), "configuration"})));
  ASSERT_TRUE(pty_wait_for(s, config_missing_prompt, 10000)) << s.output;
  pty_send(s, "NOPE.CFG\r");
  ASSERT_TRUE(pty_wait_for(s, config_missing_prompt, 10000)) << s.output;
  // Typing errors are fixed with backspace before Enter.
  pty_send(s, "sub\\mx\x7fy.cfg\r");
  // The tail is the last thing the probe prints, so once it has arrived the slots and flags
  // searched for below are in the output too.
  ASSERT_TRUE(pty_wait_for(s, "tail=[\\IN\\]", 10000)) << s.output;
  EXPECT_EQ(0, pty_wait_exit(s, 10000));
  // One prompt for the missing default file and one for the wrong answer; the path that opens must
  // not cause a third.
  EXPECT_EQ(2u, count_of(s.output, config_missing_prompt)) << s.output;
  EXPECT_NE(std::string::npos, s.output.find(slot_line(0, "D:\\IN"))) << s.output;
  EXPECT_NE(std::string::npos, s.output.find(slot_line(14, "C:\\COMMENT.TXT"))) << s.output;
  // All program paths in this file are empty, so every skip flag but ZIP is on.
  EXPECT_NE(std::string::npos, s.output.find("options=000 skip=011111")) << s.output;
  EXPECT_EQ("Hello\r\n", read_file(drive.at("MAINCMNT.$$$")));
}

// An empty file name opens standard input, so the configuration is read from there. It names a
// comment file, so the comment preparation does not use standard input as well.
TEST(read_configuration, empty_answer_reads_the_configuration_from_standard_input) {
  child_drive drive("prompt-stdin");
  write_file(drive.at("COMMENT.TXT"), "Hello\r\n");
  // The operator answers on the terminal; standard input is a file.
  write_file(drive.at("INPUT.TXT"), config_text(full_values("C:\\T\\LHA.EXE", "", "C:\\T\\ARJ.EXE")) +
                                        "\x1a"
                                        "C:\\LOST;\r\n");
  child_options o = drive.options({probe_program(), "configuration"});
  // Tells the probe which file to use as standard input, which keeps it apart from the terminal
  // the answer is typed on.
  o.env.push_back("RUN_PROBE_STDIN=" + drive.at("INPUT.TXT"));
  pty_session s;
  ASSERT_TRUE(pty_start(s, o));
  ASSERT_TRUE(pty_wait_for(s, config_missing_prompt, 10000)) << s.output;
  pty_send(s, "\r");
  ASSERT_TRUE(pty_wait_for(s, "tail=[\\UPLOAD\\]", 10000)) << s.output;
  EXPECT_EQ(0, pty_wait_exit(s, 10000));
  EXPECT_EQ(1u, count_of(s.output, config_missing_prompt)) << s.output;
  EXPECT_NE(std::string::npos, s.output.find(slot_line(5, " *.com *.exe *.ovr"))) << s.output;
  EXPECT_NE(std::string::npos, s.output.find(slot_line(14, "C:\\COMMENT.TXT"))) << s.output;
  // The 16 values fill slots 0 to 15, so the text behind Ctrl-Z would land in slot 16 if reading
  // went past the mark.
  EXPECT_NE(std::string::npos, s.output.find(slot_line(16, ""))) << s.output;
  // Only the PAK path is empty: its three flags are on, while the fifth digit, ARJ, stays off.
  EXPECT_NE(std::string::npos, s.output.find("options=000 skip=001101")) << s.output;
  EXPECT_EQ("Hello\r\n", read_file(drive.at("MAINCMNT.$$$")));
}

}  // namespace
