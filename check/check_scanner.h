// The configured SCAN at work in the scratch work directory: a clean file
// passed, the EICAR test file raising its alarm, and its database's age.
#ifndef VORKELT_CHECK_CHECK_SCANNER_H
#define VORKELT_CHECK_CHECK_SCANNER_H

#include <string>

#include "check/check_state.h"

namespace check {

// REQUIRES for both: make_scratch succeeded.
void check_scan(check_state& state, const std::string& scan_host);
// The configured SCAN names its database, version and date; a database
// older than VORKELT_MAX_DB_AGE_DAYS still scans, with a warning.
void check_scan_database(check_state& state, const std::string& scan_host);

}  // namespace check

#endif
