// The clamd configuration lines SCAN reads, and when it trusts the daemon.
#include "tools/standin/clamd_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace {

using namespace standin;

// The rows go one after another through the same clamd.conf and are read back with
// read_clamd_settings, so each one tests the parsing of its own text. A failed comparison does not
// stop the loop, and the remaining rows still run.
TEST(ClamdSettings, LinesAreReadAsClamdReadsThem) {
  struct settings_case {
    const char* label;
    const char* text;
    // An empty string here and in database means the option must come back as not written.
    const char* socket;
    const char* database;
    bool exceeds;
    // True when either encryption option is on: the last row has AlertEncrypted no and
    // AlertEncryptedArchive yes, and expects true.
    bool encrypted;
  } cases[] = {
      {"nothing", "", "", "", false, false},
      {"plain", "LocalSocket /s\nDatabaseDirectory /db\nAlertExceedsMax yes\nAlertEncrypted yes\n", "/s", "/db", true,
       true},
      {"blanks, tabs, CR LF", "  LocalSocket\t /s  \r\n\tAlertExceedsMax   YES\t\r\n", "/s", "", true, false},
      {"comments", "#LocalSocket /x\n# AlertExceedsMax yes\nLocalSocket /s\n", "/s", "", false, false},
      {"the first of a repeated option", "AlertExceedsMax no\nAlertExceedsMax yes\nLocalSocket /a\nLocalSocket /b\n",
       "/a", "", false, false},
      {"names are case-sensitive", "alertexceedsmax yes\nlocalsocket /s\n", "", "", false, false},
      {"true and 1", "AlertExceedsMax True\nAlertEncryptedArchive 1\n", "", "", true, true},
      {"quoted", "DatabaseDirectory \"/my db\"\nAlertExceedsMax \"yes\"\n", "", "/my db", true, false},
      {"other words are no", "AlertExceedsMax on\nAlertEncrypted yes please\n", "", "", false, false},
      {"a name without a value", "AlertExceedsMax\nLocalSocket\n", "", "", false, false},
      {"either encryption option", "AlertEncrypted no\nAlertEncryptedArchive yes\n", "", "", false, true},
  };
  std::string dir = test_support::make_scratch_dir("clamd-settings");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::write_file(dir + "/clamd.conf", c.text);
    clamd_settings s = read_clamd_settings(dir + "/clamd.conf");
    EXPECT_TRUE(s.read);
    // The field is a std::string, so EXPECT_EQ compares the text with the literal, not two
    // pointers.
    EXPECT_EQ(c.socket, s.local_socket);
    EXPECT_EQ(c.database, s.database_directory);
    EXPECT_EQ(c.exceeds, s.alert_exceeds_max);
    EXPECT_EQ(c.encrypted, s.alert_encrypted);
  }
  // The daemon's TCP address, kept as written (the client resolves it).
  test_support::write_file(dir + "/clamd.conf", "TCPSocket 3310\nTCPAddr 127.0.0.1\nTCPAddr ::1\n");
  clamd_settings tcp = read_clamd_settings(dir + "/clamd.conf");
  EXPECT_EQ("3310", tcp.tcp_socket);
  EXPECT_EQ("127.0.0.1", tcp.tcp_addr);
  // A file that cannot be opened is an ordinary result: read is false, and read_error holds the
  // system's wording for ENOENT.
  clamd_settings missing = read_clamd_settings(dir + "/none.conf");
  EXPECT_FALSE(missing.read);
  EXPECT_EQ("No such file or directory", missing.read_error);
  test_support::remove_tree(dir);
}

// Starts from settings that let SCAN use the daemon, then spoils copies of them, so the expected
// reason can come only from what was changed.
TEST(ClamdSettings, TheDaemonIsTrustedOnlyWhenItAlerts) {
  clamd_settings s;
  s.conf = "/c.conf";
  s.read = true;
  s.local_socket = "/s";
  s.alert_exceeds_max = true;
  s.alert_encrypted = true;
  EXPECT_TRUE(judge_clamd_settings(s).fit);
  // Only the TCP port is left as an address, which shows that either socket is enough by itself.
  clamd_settings tcp = s;
  tcp.local_socket.clear();
  tcp.tcp_socket = "3310";
  EXPECT_TRUE(judge_clamd_settings(tcp).fit);

  struct judge_case {
    const char* label;
    clamd_settings settings;
    const char* line;
  } cases[] = {
      {"no alert on limits", s, ""}, {"no alert on encryption", s, ""}, {"neither", s, ""}, {"no socket", s, ""},
      {"unreadable", s, ""},
  };
  // Each row holds its own copy of s, so a change made here does not reach the other rows.
  cases[0].settings.alert_exceeds_max = false;
  cases[0].line =
      "SCAN: clamd passes content over its limits as clean (AlertExceedsMax is not yes in /c.conf); clamscan is used";
  cases[1].settings.alert_encrypted = false;
  cases[1].line =
      "SCAN: clamd passes encrypted archives as clean (neither AlertEncrypted nor AlertEncryptedArchive is yes in "
      "/c.conf); clamscan is used";
  // With both alerts off, one line must name both problems instead of reporting just the first.
  cases[2].settings.alert_exceeds_max = false;
  cases[2].settings.alert_encrypted = false;
  cases[2].line =
      "SCAN: clamd passes content over its limits and encrypted archives as clean (AlertExceedsMax and "
      "AlertEncrypted are not yes in /c.conf); clamscan is used";
  // s never had a tcp_socket, so clearing local_socket leaves no address at all.
  cases[3].settings.local_socket.clear();
  cases[3].line = "SCAN: clamd cannot be reached (/c.conf names no LocalSocket or TCPSocket); clamscan is used";
  // The other fields keep their good values, so the refusal must come from read alone.
  cases[4].settings.read = false;
  cases[4].settings.read_error = "Permission denied";
  cases[4].line = "SCAN: clamd's settings cannot be read (/c.conf: Permission denied); clamscan is used";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clamd_fitness f = judge_clamd_settings(c.settings);
    EXPECT_FALSE(f.fit);
    // The full line is compared, which checks problem, cause and the wording around them together.
    EXPECT_EQ(c.line, clamd_replaced_line(f.problem, f.cause));
  }
}

}  // namespace
