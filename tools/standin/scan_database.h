// Which virus database SCAN's ClamAV uses, its version and how old it is,
// for "scan.exe /DATABASE": the screener logs the line once per run and
// vorkelt-check shows it, so an operator sees signatures going stale.
//
// A versioned database is ClamAV's own (.cvd or .cld files, as freshclam
// keeps them): its 512-byte header gives the version and the build time.
// A folder of plain signature files (.hdb, .ndb ...) is unversioned; its
// age is that of its newest file.
#ifndef VORKELT_TOOLS_STANDIN_SCAN_DATABASE_H
#define VORKELT_TOOLS_STANDIN_SCAN_DATABASE_H

#include <time.h>

#include <cstdint>
#include <string>

namespace standin {

// The setting that bounds the age, in days, and its default.
constexpr char max_database_age_variable[] = "VORKELT_MAX_DB_AGE_DAYS";
constexpr uint64_t default_max_database_age_days = 7;

struct scan_database {
  std::string where;   // host path of the database folder or file
  bool found = false;  // at least one database file is there
  bool versioned = false;
  std::string file;  // the .cvd/.cld whose header gave the version
  unsigned long version = 0;
  time_t built = 0;  // build time, or the newest file's modification time
};

// Where the scanner looks: the DatabaseDirectory of VORKELT_CLAMD_CONF when
// clamd is used, else VORKELT_CLAMAV_DB, else ClamAV's own folder.
std::string scan_database_location();

// Looks at the database at where (a folder or one file). Never fails: a
// missing or empty place gives found false.
scan_database read_scan_database(const std::string& where);

// The version and build time from a .cvd/.cld header (its first bytes);
// false when header is not one.
bool parse_database_header(const std::string& header, unsigned long& version, time_t& built);

// The one line shown and logged, e.g.
//   "SCAN database: ClamAV daily.cld version 27500 of 2026-01-10 09:32 UTC, 3 days old (/var/lib/clamav)"
//   "SCAN database: unversioned (/srv/db), newest file of 2026-01-10 09:32 UTC, 0 days old"
// with "; WARNING: older than N days (VORKELT_MAX_DB_AGE_DAYS): update it (freshclam)"
// added when it is older than max_age_days (too_old set), and a line
// saying that none is there when found is false. A scanner given (e.g.
// "clamd (/etc/clamav/clamd.conf)") is named before the warning:
// ", scanned by <scanner>".
std::string describe_scan_database(const scan_database& db, time_t now, uint64_t max_age_days,
                                   const std::string& scanner, bool& too_old);

}  // namespace standin

#endif
