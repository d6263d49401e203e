// DOS names from outside (host file names, masks from the configuration,
// paths from a command tail): the 8.3 check, the wildcard matcher and the
// path resolver on any text. The input is "pattern\nname", or a name alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/drive_table.h"
#include "platform/host_path.h"

namespace {

const char target[] = "dos_names";

// The casts matter: toupper is undefined for a negative char, and fuzz input holds bytes above
// 127.
bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The lengths are passed along, so a NUL inside the input is an ordinary character and does not
// end the text.
bool match(const std::string& pattern, const std::string& name) {
  return wildcard_match(pattern.data(), static_cast<int>(pattern.size()), name.data(), static_cast<int>(name.size()));
}

bool valid(const std::string& name) { return is_valid_83_name(name.data(), static_cast<int>(name.size())); }

// The trimmed length must be in range for any text. The other checks apply only once
// is_valid_83_name accepts the name, and then hold the other name functions to that answer.
void check_name(const std::string& name) {
  int n = static_cast<int>(name.size());
  int trimmed = trimmed_component_length(name.data(), n);
  FUZZ_CHECK(target, trimmed >= 0 && trimmed <= n, "trimmed length out of range");
  if (!valid(name)) return;
  // The longest form is 8 + 1 + 3 = 12 characters.
  FUZZ_CHECK(target, n >= 1 && n <= 12, "a valid 8.3 name of " + std::to_string(n) + " characters");
  FUZZ_CHECK(target, is_legal_component(name.data(), n), "a valid 8.3 name with an illegal character");
  FUZZ_CHECK(target, !has_wildcards(name.data(), n), "a valid 8.3 name with a wildcard");
  FUZZ_CHECK(target, trimmed == n, "a valid 8.3 name that DOS would trim");
  size_t dot = name.find('.');
  // The dot's index is the length of the base name: README.TXT has it at 6, while .TXT would have
  // it at 0 and fail. A second dot fails too.
  FUZZ_CHECK(target, dot == std::string::npos || (dot >= 1 && dot <= 8 && name.find('.', dot + 1) == std::string::npos),
             "a valid 8.3 name with a misplaced dot");
  FUZZ_CHECK(target, match(name, name), "a valid name does not match itself");
  FUZZ_CHECK(target, match("*.*", name), "*.* does not match a valid name");
  // A question mark must also match a missing character, or a short name such as A.B would fail
  // here.
  FUZZ_CHECK(target, match("????????.???", name), "????????.??? does not match a valid name");
  // Without a dot in the pattern the extension has to be empty: * matches README but not
  // README.TXT.
  FUZZ_CHECK(target, match("*", name) == (dot == std::string::npos),
             "* must match exactly the names without extension");
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  FUZZ_CHECK(target, valid(lower) && match(lower, name), "case changes the match");
}

// Holds for either order of arguments; fuzz_dos_names calls it both ways, so each text serves once
// as the pattern.
void check_pair(const std::string& pattern, const std::string& name) {
  bool result = match(pattern, name);
  // Two valid names without wildcards match exactly when they are the same
  // name in either case.
  if (valid(pattern) && valid(name))
    FUZZ_CHECK(target, result == same_ignoring_case(pattern, name), "plain names: match differs from equality");
  // "*.*" and "*" fill whole fields, so they match whatever the name is.
  FUZZ_CHECK(target, !valid(name) || match("*.*", name), "*.* fails on a valid name");
}

// Scratch drive F: a few directories and files for the walk.
const std::string& names_drive() {
  const std::string& root = fuzz_drive('F');
  // Made once per process: the walk only reads, so the last file made
  // tells.
  struct stat st;
  // The file tested is the one created last below, so finding it means the whole tree was
  // finished.
  if (stat((root + "/LONGNAMEFILE.TEXT").c_str(), &st) != 0) {
    mkdir((root + "/SUB").c_str(), 0755);
    mkdir((root + "/SUB/Deep").c_str(), 0755);
    mkdir((root + "/Mixed").c_str(), 0755);
    fuzz_write_file(root + "/SUB/FILE.TXT", "x", 1);
    fuzz_write_file(root + "/readme.txt", "x", 1);
    fuzz_write_file(root + "/LONGNAMEFILE.TEXT", "x", 1);
  }
  fuzz_drive('F');
  return root;
}

// Each path is resolved six times, with three bounds for each of two purposes. A refusal is a
// proper outcome as long as it is one of the two not-found codes; the checks further down concern
// only the host path of a success.
void check_resolve(const std::string& dos_path) {
  const std::string& root = names_drive();
  static const int bounds[] = {0, 79, 127};
  for (int bound : bounds) {
    for (path_purpose purpose : {path_existing, path_new_last}) {
      std::string host;
      int rc = resolve_dos_path(dos_path.c_str(), bound, purpose, host);
      FUZZ_CHECK(target, rc == dos_ok || rc == dos_file_not_found || rc == dos_path_not_found,
                 "resolve_dos_path returned " + std::to_string(rc));
      if (rc != dos_ok) continue;
      // Which drive: a mapped letter given, else the current one.
      std::string drive_root = root;
      if (dos_path.size() >= 2 && dos_path[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_path[0]))) {
        // Drive numbers start at 1 for A, so F: gives 6, the index of its entry in the drive
        // table.
        int d = std::toupper(static_cast<unsigned char>(dos_path[0])) - 'A' + 1;
        drive_root = the_drive_table().drives[d].root;
      }
      // The slash after the root is required because a bare prefix would let /tmp/ab pass as lying
      // under /tmp/a. The index stays in range: a host that starts with the root without equalling
      // it is longer.
      bool under =
          host == drive_root || (host.compare(0, drive_root.size(), drive_root) == 0 && host[drive_root.size()] == '/');
      FUZZ_CHECK(target, under, "\"" + dos_path + "\" resolved to " + host + ", outside its drive " + drive_root);
      // No doubled slash, dot component or trailing slash may remain; only the one-character path
      // / may end in a slash.
      FUZZ_CHECK(target,
                 host.find("//") == std::string::npos && host.find("/./") == std::string::npos &&
                     host.find("/../") == std::string::npos && (host.size() == 1 || host.back() != '/'),
                 "\"" + dos_path + "\" resolved to the unsettled path " + host);
      struct stat st;
      if (purpose == path_existing) {
        // lstat looks at the entry itself, so a symbolic link counts as existing even when its
        // target is missing.
        FUZZ_CHECK(target, lstat(host.c_str(), &st) == 0, "\"" + dos_path + "\" resolved to a missing " + host);
      } else {
        // For path_new_last the final component may be absent, but the folder that would hold it
        // must exist. A path such as /X leaves an empty parent, which stands for /. The drive root
        // itself is exempt, since its parent is outside the drive.
        std::string parent = host.substr(0, host.find_last_of('/'));
        if (parent.empty()) parent = "/";
        FUZZ_CHECK(target, host == drive_root || (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)),
                   "\"" + dos_path + "\" resolved into a missing folder: " + host);
      }
    }
  }
}

}  // namespace

int fuzz_dos_names(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  // Only the first newline splits the input, so the name may hold more of them. Without one the
  // whole input is the name, matched against *.*.
  std::string pattern = newline == std::string::npos ? std::string("*.*") : input.substr(0, newline);
  std::string name = newline == std::string::npos ? input : input.substr(newline + 1);
  check_name(name);
  check_name(pattern);
  check_pair(pattern, name);
  check_pair(name, pattern);
  // The resolver takes NUL-terminated text.
  std::string path = name.substr(0, name.find('\0'));
  check_resolve(path);
  return 0;
}
