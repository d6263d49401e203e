/*
 * Reads the few options of clamd's configuration that matter here and judges whether the daemon
 * may be used. read_clamd_settings splits each line into a name and a value and hands them to
 * take_option, which keeps the first value of an option. judge_clamd_settings then takes the
 * filled settings and gives either fit or one problem with its cause, and clamd_replaced_line puts
 * such a pair into a report line.
 */
#include "tools/standin/clamd_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/standin/ascii_text.h"

namespace standin {

namespace {

// Any other spelling, "no" included, counts as false.
bool clamd_true(const std::string& value) {
  return equals_ignore_case(value, "yes") || equals_ignore_case(value, "true") || value == "1";
}

// Keeps the first value of each option, as clamd does.
void take_option(const std::string& name, const std::string& value, clamd_settings& s, bool& exceeds_seen,
                 bool& encrypted_seen, bool& archive_seen) {
  // For the text options an empty field means not yet set. The yes/no options need separate flags,
  // because false may also be a value that was read.
  if (name == "LocalSocket" && s.local_socket.empty()) {
    s.local_socket = value;
  } else if (name == "TCPSocket" && s.tcp_socket.empty()) {
    s.tcp_socket = value;
  } else if (name == "TCPAddr" && s.tcp_addr.empty()) {
    s.tcp_addr = value;
  } else if (name == "DatabaseDirectory" && s.database_directory.empty()) {
    s.database_directory = value;
  } else if (name == "AlertExceedsMax" && !exceeds_seen) {
    exceeds_seen = true;
    s.alert_exceeds_max = clamd_true(value);
  } else if (name == "AlertEncrypted" && !encrypted_seen) {
    encrypted_seen = true;
    // Two options share alert_encrypted and can only switch it on, so one yes is enough and a no
    // in the other does not take it back.
    if (clamd_true(value)) s.alert_encrypted = true;
  } else if (name == "AlertEncryptedArchive" && !archive_seen) {
    archive_seen = true;
    if (clamd_true(value)) s.alert_encrypted = true;
  }
}

}  // namespace

std::string clamd_conf_setting() {
  const char* conf = std::getenv(clamd_conf_variable);
  return conf != nullptr ? conf : "";
}

clamd_settings read_clamd_settings(const std::string& conf) {
  clamd_settings s;
  s.conf = conf;
  std::ifstream in(conf);
  if (!in) {
    s.read_error = std::strerror(errno);
    return s;
  }
  s.read = true;
  bool exceeds_seen = false, encrypted_seen = false, archive_seen = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    // Skips blank lines, comments, and lines with a single character left after the indent.
    if (start == std::string::npos || line.size() - start <= 1 || line[start] == '#') continue;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) continue;
    size_t first = line.find_first_not_of(" \t", end);
    size_t last = line.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    std::string value = line.substr(first, last - first + 1);
    // Keeps what lies between the first and the last quote, so "/run/my clamd" x gives /run/my
    // clamd, with the blank inside kept and the rest dropped.
    if (value.size() >= 2 && value.front() == '"') {
      size_t quote = value.rfind('"');
      value = quote > 0 ? value.substr(1, quote - 1) : "";
    }
    take_option(line.substr(start, end - start), value, s, exceeds_seen, encrypted_seen, archive_seen);
  }
  return s;
}

clamd_fitness judge_clamd_settings(const clamd_settings& s) {
  clamd_fitness f;
  // The order matters: unread settings are empty and would otherwise be reported as naming no
  // socket. Both alerts missing is tested before either alone, so that one problem names the two.
  if (!s.read) {
    f.problem = "clamd's settings cannot be read";
    f.cause = s.conf + ": " + s.read_error;
  } else if (s.local_socket.empty() && s.tcp_socket.empty()) {
    f.problem = "clamd cannot be reached";
    f.cause = s.conf + " names no LocalSocket or TCPSocket";
  } else if (!s.alert_exceeds_max && !s.alert_encrypted) {
    f.problem = "clamd passes content over its limits and encrypted archives as clean";
    f.cause = "AlertExceedsMax and AlertEncrypted are not yes in " + s.conf;
  } else if (!s.alert_exceeds_max) {
    f.problem = "clamd passes content over its limits as clean";
    f.cause = "AlertExceedsMax is not yes in " + s.conf;
  } else if (!s.alert_encrypted) {
    f.problem = "clamd passes encrypted archives as clean";
    f.cause = "neither AlertEncrypted nor AlertEncryptedArchive is yes in " + s.conf;
  } else {
    f.fit = true;
  }
  return f;
}

std::string clamd_replaced_line(const std::string& problem, const std::string& cause) {
  return "SCAN: " + problem + " (" + cause + ")" + clamd_replaced_tail;
}

}  // namespace standin
