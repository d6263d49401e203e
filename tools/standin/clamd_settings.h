// What SCAN needs to know of the clamd configuration VORKELT_CLAMD_CONF
// names, before it trusts the daemon's verdicts. clamd passes content it
// stopped scanning at one of its limits, and encrypted archives, as "OK"
// unless its configuration asks for an alert: under such settings SCAN
// scans with clamscan instead, which is always told to alert.
//
// The daemon is reached only as that file says: its LocalSocket, else its
// TCPSocket/TCPAddr (clamd_client.h).
#ifndef VORKELT_TOOLS_STANDIN_CLAMD_SETTINGS_H
#define VORKELT_TOOLS_STANDIN_CLAMD_SETTINGS_H

#include <string>

namespace standin {

constexpr char clamd_conf_variable[] = "VORKELT_CLAMD_CONF";
// Every line that says SCAN put clamscan in clamd's place ends so; the
// self-check looks for it in SCAN's output.
constexpr char clamd_replaced_tail[] = "; clamscan is used";

struct clamd_settings {
  std::string conf;                // host path of the file
  bool read = false;               // it could be opened
  std::string read_error;          // why not
  std::string local_socket;        // LocalSocket
  std::string tcp_socket;          // TCPSocket
  std::string tcp_addr;            // TCPAddr; empty when not written (localhost)
  std::string database_directory;  // DatabaseDirectory; empty when not written
  bool alert_exceeds_max = false;  // AlertExceedsMax
  bool alert_encrypted = false;    // AlertEncrypted or AlertEncryptedArchive
};

// VORKELT_CLAMD_CONF, or empty when it is unset or empty.
std::string clamd_conf_setting();

// The file's lines as clamd reads them: "Option value", blanks and tabs
// around, '#' lines and lines of two characters or less skipped; names as
// written (clamd's are case-sensitive); a value in double quotes taken
// without them; the first of a repeated option counts (as in clamd);
// booleans true for yes, true (any case) and 1. Never fails: an unreadable
// file gives read false.
clamd_settings read_clamd_settings(const std::string& conf);

// Whether SCAN may use the daemon under these settings, and if not, why, in
// two parts: what goes wrong ("clamd passes content over its limits as
// clean") and where it comes from ("AlertExceedsMax is not yes in /x.conf").
struct clamd_fitness {
  bool fit = false;
  std::string problem;
  std::string cause;
};
clamd_fitness judge_clamd_settings(const clamd_settings& settings);

// The one console line for a scan made with clamscan in clamd's place:
// "SCAN: <problem> (<cause>); clamscan is used".
std::string clamd_replaced_line(const std::string& problem, const std::string& cause);

}  // namespace standin

#endif
