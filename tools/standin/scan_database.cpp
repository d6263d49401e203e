/*
 * Finds out which virus database the scanner uses and puts its version and age into one line of
 * text. scan_database_location picks the place from the settings, read_scan_database looks at one
 * file or at the files of a folder and gathers the outcome in a scan_database, and
 * describe_scan_database turns that into the line and the too_old flag. The version and build time
 * come from parse_database_header; a file without such a header counts by its modification time. A
 * place that cannot be read shows as found being false, not as an error.
 */
#include "tools/standin/scan_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tools/standin/ascii_text.h"
#include "tools/standin/clamd_settings.h"
#include "tools/standin/dos_paths.h"

namespace standin {

namespace {

// Debian's ClamAV keeps its database here (clamscan and clamd's default).
const char clamav_database_folder[] = "/var/lib/clamav";
constexpr size_t header_size = 512;
const char header_magic[] = "ClamAV-VDB:";

bool all_digits(const std::string& text) {
  // At most 18 digits, so the largest value, 999999999999999999, still fits a signed 64-bit number
  // and strtoll below cannot overflow. An empty field, a sign or a blank is refused.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> split_fields(const std::string& text) {
  // Empty fields are kept, so that a field's index stays fixed: "a::b" gives "a", "" and "b".
  std::vector<std::string> fields;
  std::string field;
  for (char c : text) {
    if (c == ':') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

// "10 Jan 2026 09-32 -0500", the header's own build time, for the old
// headers that carry no seconds field.
bool parse_header_time(const std::string& text, time_t& built) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int day = 0, year = 0, hour = 0, minute = 0, zone = 0;
  char month[4] = {};
  char sign = '+';
  // The hour and minute are joined by "-" because ":" separates the header's fields. All seven
  // items must be read, the sign on its own and the zone as a plain number.
  if (std::sscanf(text.c_str(), "%d %3s %d %d-%d %c%4d", &day, month, &year, &hour, &minute, &sign, &zone) != 7)
    return false;
  int m = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string(month) == months[i]) m = i;
  if (m < 0 || day < 1 || day > 31 || year < 1970 || hour > 23 || minute > 59 || (sign != '+' && sign != '-'))
    return false;
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = m;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  time_t utc = timegm(&t);
  // The zone is hours and minutes written together: 0500 becomes 5 * 3600 = 18000 seconds. With
  // "-" the local clock is behind UTC, so 09-32 -0500 gives 14:32 UTC.
  long offset = (zone / 100) * 3600L + (zone % 100) * 60L;
  built = sign == '+' ? utc - offset : utc + offset;
  return true;
}

bool has_database_extension(const std::string& name) {
  std::string lower = to_lower_ascii(name);
  return lower.size() > 4 &&
         (lower.compare(lower.size() - 4, 4, ".cvd") == 0 || lower.compare(lower.size() - 4, 4, ".cld") == 0);
}

std::string read_header(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char buffer[header_size];
  in.read(buffer, sizeof buffer);
  // A shorter file gives a shorter text, and one that cannot be opened gives an empty text, which
  // the header parser then refuses.
  return std::string(buffer, static_cast<size_t>(in.gcount()));
}

// One file of the database: a versioned header, or just its time.
void take_file(const std::string& path, const std::string& name, const struct stat& st, scan_database& db) {
  unsigned long version = 0;
  time_t built = 0;
  if (has_database_extension(name) && parse_database_header(read_header(path), version, built)) {
    // The newest versioned file names the database (daily, updated most).
    if (!db.versioned || built > db.built) {
      db.versioned = true;
      db.file = name;
      db.version = version;
      db.built = built;
    }
  } else if (!db.versioned && st.st_mtime > db.built) {
    db.built = st.st_mtime;
  }
  db.found = true;
}

std::string utc_text(time_t t) {
  struct tm parts;
  gmtime_r(&t, &parts);
  char text[64];  // room for any int fields, so nothing is ever cut
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min);
  return text;
}

}  // namespace

// version may already be written when the time turns out to be unreadable and false is returned,
// so the two results count only after true.
bool parse_database_header(const std::string& header, unsigned long& version, time_t& built) {
  if (header.compare(0, sizeof header_magic - 1, header_magic) != 0) return false;
  std::string text = header;
  // The header is padded with blanks (or NULs) to its 512 bytes.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0' || text.back() == '\n')) text.pop_back();
  std::vector<std::string> fields = split_fields(text);
  // Field 2 is the version, field 1 the build time as text and field 8 the build time in seconds.
  // The padding had to go first, or a last field would end in blanks and fail the digit check.
  if (fields.size() < 3 || !all_digits(fields[2])) return false;
  version = std::strtoul(fields[2].c_str(), nullptr, 10);
  // A seconds field of 0 is treated like a missing one, and the text is used.
  if (fields.size() >= 9 && all_digits(fields[8]) && std::strtoll(fields[8].c_str(), nullptr, 10) > 0) {
    built = static_cast<time_t>(std::strtoll(fields[8].c_str(), nullptr, 10));
    return true;
  }
  return parse_header_time(fields[1], built);
}

std::string scan_database_location() {
  std::string clamd_conf = clamd_conf_setting();
  // With a clamd configuration set, VORKELT_CLAMAV_DB is not consulted, even when the
  // configuration names no folder.
  if (!clamd_conf.empty()) {
    std::string folder = read_clamd_settings(clamd_conf).database_directory;
    return folder.empty() ? clamav_database_folder : folder;
  }
  const char* db = std::getenv("VORKELT_CLAMAV_DB");
  if (db != nullptr && *db != '\0') return db;
  return clamav_database_folder;
}

scan_database read_scan_database(const std::string& where) {
  scan_database db;
  db.where = where;
  struct stat st;
  if (::stat(where.c_str(), &st) != 0) return db;
  if (S_ISREG(st.st_mode)) {
    take_file(where, path_base_name(where), st, db);
    return db;
  }
  if (!S_ISDIR(st.st_mode)) return db;
  DIR* dir = ::opendir(where.c_str());
  if (dir == nullptr) return db;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // Leaves out "." and ".." along with the hidden files.
    if (name.empty() || name[0] == '.') continue;
    std::string path = where + "/" + name;
    struct stat file;
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    take_file(path, name, file, db);
  }
  ::closedir(dir);
  return db;
}

std::string describe_scan_database(const scan_database& db, time_t now, uint64_t max_age_days,
                                   const std::string& scanner, bool& too_old) {
  too_old = false;
  if (!db.found)
    return "SCAN database: none in " + db.where +
           ": SCAN cannot scan; run freshclam, or set VORKELT_CLAMAV_DB to a database file or folder";
  long long age = static_cast<long long>(now) - static_cast<long long>(db.built);
  if (age < 0) age = 0;  // built "in the future" by this machine's clock
  long long days = age / 86400;
  std::string line = "SCAN database: ";
  if (db.versioned)
    line += "ClamAV " + db.file + " version " + std::to_string(db.version) + " of " + utc_text(db.built);
  else
    line += "unversioned (" + db.where + "), newest file of " + utc_text(db.built);
  line += ", " + std::to_string(days) + (days == 1 ? " day old" : " days old");
  if (db.versioned) line += " (" + db.where + ")";
  if (!scanner.empty()) line += ", scanned by " + scanner;
  // Compared in seconds, not in the whole days shown: with a limit of 7, an age of 7 days and 1
  // second is too old although the line says "7 days old".
  if (static_cast<unsigned long long>(age) > max_age_days * 86400ull) {
    too_old = true;
    line += "; WARNING: older than " + std::to_string(max_age_days) + (max_age_days == 1 ? " day" : " days") + " (" +
            max_database_age_variable + "): update it (freshclam)";
  }
  return line;
}

}  // namespace standin
