/*
 * Exercises the line parser and formatter on strings in memory, and the line reader and writer on
 * real files in a scratch directory mapped as drive C. The environment's SetUp has to run before a
 * test touches a file: it sets the drive map, makes the directory current and starts the drive
 * layer. Tests can then open bare names such as READ.CFG, while write_file and read_file reach the
 * same files through the host path in root. Reader cases go through read_bytes, which returns a
 * fresh record; the writer test compares raw bytes and then reads those bytes back.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/text_file.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

// Drive C is a scratch directory for the whole test program, entered once;
// its host folder is the one record of this environment.
class scratch_drive : public ::testing::Environment {
 public:
  std::string root;
  void SetUp() override {
    root = make_scratch_dir("config");
    setenv("VORKELT_DRIVES", ("C=" + root).c_str(), 1);
    ASSERT_EQ(0, chdir(root.c_str()));
    start_drives();
  }
  // Runs after the last test, so a file one test leaves behind is still there for the next; each
  // test therefore writes the file it reads.
  void TearDown() override { remove_tree(root); }
};
// googletest owns the registered environment and deletes it, so this pointer must not be deleted
// here. Registration happens during static initialization, and root stays empty until SetUp has
// run.
const scratch_drive* const drive_c =
    static_cast<const scratch_drive*>(::testing::AddGlobalTestEnvironment(new scratch_drive));

short_string<255> line_of(const std::string& text) {
  short_string<255> line;
  line.assign(text.c_str(), static_cast<int>(text.size()));
  return line;
}

// Built from pointer and length, so the comparison covers exactly the value's characters and needs
// no closing NUL.
std::string text_of(const config_value& value) { return std::string(value.text, value.length); }

// The two long rows fix the cut at 33: the 40-character path loses its last seven characters and
// ends in WAIT, while the value of exactly 33 digits comes back whole.
TEST(parse_config_line, value_is_text_before_first_semicolon) {
  struct case_row {
    const char* line;
    const char* value;
  } rows[] = {
      {"C:\\UPLOAD;", "C:\\UPLOAD"},
      {"C:\\UPLOAD;old", "C:\\UPLOAD"},
      {"C:\\UPLOAD", ""},  // no ";" means no value
      {"", ""},
      {";", ""},
      {";C:\\UPLOAD;", ""},
      {"a;b;c", "a"},
      {" *.com *.exe *.ovr;", " *.com *.exe *.ovr"},  // blanks are the value's own
      {"  ;", "  "},
      {" e; ", " e"},
      {"C:\\UPLOADS\\INCOMING\\ARCHIVES\\WAITING1234;", "C:\\UPLOADS\\INCOMING\\ARCHIVES\\WAIT"},
      {"123456789012345678901234567890123;", "123456789012345678901234567890123"},
  };
  for (const auto& row : rows) {
    config_value value;
    // Old text goes in first, so the rows that expect an empty value also prove that the parser
    // clears what was there.
    value.assign("stale");
    parse_config_line(line_of(row.line), value);
    EXPECT_EQ(row.value, text_of(value)) << "line \"" << row.line << "\"";
  }
}

// A single blank is a value and gets its ";", only a value of length 0 gives an empty line. Both
// survive a round trip, since the parser turns " ;" back into one blank and an empty line into an
// empty value.
TEST(format_config_line, value_and_semicolon_or_empty_line) {
  struct case_row {
    const char* value;
    const char* line;
  } rows[] = {
      {"C:\\UPLOAD", "C:\\UPLOAD;"},
      {"", ""},
      {" /NOMEM", " /NOMEM;"},
      {" ", " ;"},
      {"123456789012345678901234567890123", "123456789012345678901234567890123;"},
  };
  for (const auto& row : rows) {
    config_value value;
    value.assign(row.value);
    short_string<255> line;
    line.assign("stale");
    format_config_line(value, line);
    EXPECT_EQ(row.line, std::string(line.text, line.length)) << "value \"" << row.value << "\"";
  }
}

// Reads bytes written to a real file through the text-file layer.
configuration_record read_bytes(const std::string& bytes) {
  write_file(drive_c->root + "/READ.CFG", bytes);
  text_file file;
  // EXPECT is used because googletest's ASSERT macros return without a value and cannot stand in a
  // function that returns a record.
  EXPECT_EQ(dos_ok, text_open_read(file, "READ.CFG"));
  // The reader does not empty the record, so file_shapes relies on a new record starting with
  // empty slots.
  configuration_record record;
  EXPECT_EQ(dos_ok, read_config_lines(file, record));
  EXPECT_EQ(dos_ok, text_close(file));
  return record;
}

TEST(read_config_lines, file_shapes) {
  const std::string crlf = "\r\n";
  std::string forty = "C:\\UPLOADS\\INCOMING\\ARCHIVES\\WAITING1234;";
  ASSERT_EQ(41u, forty.size());  // 40 characters and ";"
  std::string twenty_five;
  std::vector<std::pair<int, std::string>> first_twenty_one;
  // Line n belongs in slot n - 1, so L21 fills slot 20, the last one, and L22 to L25 must be read
  // without changing the record.
  for (int n = 1; n <= 25; ++n) twenty_five += "L" + std::to_string(n) + ";" + crlf;
  for (int n = 1; n <= 21; ++n) first_twenty_one.push_back({n - 1, "L" + std::to_string(n)});

  // The Ctrl-Z rows split their literals because a hex escape takes in every hex digit after it:
  // "\x1aA" would not be Ctrl-Z and "A". In the overlong row the ";" is character 301, beyond the
  // 255 a line holds, so slot 0 stays empty and B still lands in slot 1.
  struct case_row {
    const char* name;
    std::string bytes;
    // slot number -> expected value; every slot not listed must be empty
    std::vector<std::pair<int, std::string>> slots;
  } rows[] = {
      {"three lines", "C:\\UPLOAD;\r\nWORK;\r\nSPARES;\r\n", {{0, "C:\\UPLOAD"}, {1, "WORK"}, {2, "SPARES"}}},
      {"empty lines take their slots", "A;\r\n\r\n\r\nD;\r\n", {{0, "A"}, {3, "D"}}},
      {"last line without line end", "A;\r\nB;", {{0, "A"}, {1, "B"}}},
      {"line without semicolon", "C:\\UPLOAD\r\nB;\r\n", {{1, "B"}}},
      {"text after the semicolon", "C:\\UPLOAD;old\r\n", {{0, "C:\\UPLOAD"}}},
      {"forty characters", forty + crlf, {{0, forty.substr(0, 33)}}},
      {"empty file", "", {}},
      {"begins with ctrl-z",
       "\x1a"
       "A;\r\n",
       {}},
      {"ctrl-z in the middle",
       "A;\r\nB;\x1a"
       "C;\r\nD;\r\n",
       {{0, "A"}, {1, "B"}}},
      {"ctrl-z at a line start",
       "A;\r\n\x1a"
       "B;\r\n",
       {{0, "A"}}},
      {"lf only is one line", "C:\\UPLOAD;\nWORK;\nSPARES;\n", {{0, "C:\\UPLOAD"}}},
      {"lone cr ends a line", "A;\rB;\r", {{0, "A"}, {1, "B"}}},
      {"more than 21 lines", twenty_five, first_twenty_one},
      {"overlong line skips only its rest", std::string(300, 'x') + ";" + crlf + "B;" + crlf, {{1, "B"}}},
  };
  for (const auto& row : rows) {
    configuration_record record = read_bytes(row.bytes);
    // All 21 slots are compared, so a value that lands in the wrong slot fails as well as one that
    // is lost.
    for (int s = 0; s < config_slot_count; ++s) {
      std::string expected;
      for (const auto& [number, value] : row.slots)
        if (number == s) expected = value;
      EXPECT_EQ(expected, text_of(record.slots[s])) << row.name << ", slot " << s;
    }
  }
}

// A one-line file replaces slot 0 only, and slot 5 keeps its text. A caller that reuses a record
// therefore gets a mix of old and new values unless it empties the record first.
TEST(read_config_lines, leaves_unreached_slots_as_they_were) {
  write_file(drive_c->root + "/SHORT.CFG", "A;\r\n");
  configuration_record record;
  record.slots[5].assign("kept");
  text_file file;
  ASSERT_EQ(dos_ok, text_open_read(file, "SHORT.CFG"));
  ASSERT_EQ(dos_ok, read_config_lines(file, record));
  text_close(file);
  EXPECT_EQ("A", text_of(record.slots[0]));
  EXPECT_EQ("kept", text_of(record.slots[5]));
}

TEST(write_config_lines, sixteen_lines_crlf_and_read_back) {
  configuration_record record;
  record.slots[0].assign("C:\\UPLOAD");
  record.slots[1].assign("WORK");
  record.slots[5].assign(" *.com *.exe *.ovr");
  record.slots[6].assign(" /NOMEM");
  record.slots[9].assign(" e");
  record.slots[14].assign("C:\\BBS\\COMMENT.TXT");
  record.slots[15].assign("never written");  // slot 15 is written as it stands
  // Slot 16 is the first one past config_written_lines, so this text must not reach the file.
  record.slots[16].assign("not written");

  text_file file;
  ASSERT_EQ(dos_ok, text_create(file, "WRITE.CFG"));
  ASSERT_EQ(dos_ok, write_config_lines(file, record));
  ASSERT_EQ(dos_ok, text_close(file));

  std::string expected =
      "C:\\UPLOAD;\r\nWORK;\r\n\r\n\r\n\r\n *.com *.exe *.ovr;\r\n /NOMEM;\r\n\r\n\r\n e;\r\n"
      "\r\n\r\n\r\n\r\nC:\\BBS\\COMMENT.TXT;\r\nnever written;\r\n";
  EXPECT_EQ(expected, read_file(drive_c->root + "/WRITE.CFG"));

  configuration_record back = read_bytes(expected);
  for (int s = 0; s < config_written_lines; ++s)
    EXPECT_EQ(text_of(record.slots[s]), text_of(back.slots[s])) << "slot " << s;
  EXPECT_EQ("", text_of(back.slots[16]));
}

TEST(write_config_lines, reports_a_failing_write) {
  // No file is needed to make the write fail: the error for a file that is not open must come back
  // unchanged.
  text_file file;  // never opened
  configuration_record record;
  EXPECT_EQ(dos_file_not_open, write_config_lines(file, record));
}

}  // namespace
