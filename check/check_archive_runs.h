// The configured archivers at work, per archive type, on samples of the
// check's own making in the scratch drive: a good archive extracted, tested
// and re-commented as the screener would, a damaged one refused.
#ifndef VORKELT_CHECK_CHECK_ARCHIVE_RUNS_H
#define VORKELT_CHECK_CHECK_ARCHIVE_RUNS_H

#include <string>
#include <vector>

#include "check/check_archive_types.h"
#include "check/check_archives.h"
#include "check/check_state.h"

namespace check {

// Twelve lines naming the member, so every member differs from the others.
std::string sample_data(const std::string& name);

// One member per extraction mask (CHECK.EXE when none gives a name), and a
// README.TXT the masks do not pick.
std::vector<archive_member> sample_members(const check_state& state);

made_archive make_sample(const archive_type_info& t, const std::vector<archive_member>& members);

// REQUIRES for all three: make_scratch succeeded and GOOD.<type> and
// BAD.<type> (damaged) lie in the scratch upload directory.
void check_extraction(check_state& state, const archive_type_info& t, const std::string& program_host);
// Through the command interpreter, as the screener tests.
void check_test(check_state& state, const archive_type_info& t);
// good is the archive to re-comment as NOTE.<type>; tester_works asks for
// a test of the result as well.
void check_recomment(check_state& state, const archive_type_info& t, const char* program, const made_archive& good,
                     bool tester_works);

}  // namespace check

#endif
