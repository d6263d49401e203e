/*
 * Checks the programs in stages, each resting on the one before. The program files are looked at
 * first, and their results decide what is run later. The scratch drive is then made, the scanner
 * tried, and a good and a damaged sample of each archive type written to the upload directory. One
 * loop extracts and tests the archives, and a second one re-comments them, using what the first
 * learned about each type's tester.
 */
#include "check/check_programs.h"

#include <string>
#include <vector>

#include "check/check_archive_runs.h"
#include "check/check_archive_types.h"
#include "check/check_archives.h"
#include "check/check_host_files.h"
#include "check/check_interpreter.h"
#include "check/check_program_files.h"
#include "check/check_scanner.h"
#include "check/check_scratch.h"
#include "check/check_tails.h"

namespace check {

void check_programs(check_state& state) {
  check_interpreter(state);

  std::string scan_host, pkunzip_host, pkzip_host, lha_host, pak_host, arj_host;
  bool scan = check_program_file(state, slot::scan_path, "SCAN", true, "scan.exe", "", scan_host);
  bool pkunzip = check_program_file(state, slot::pkunzip_path, "PKUNZIP", true, "pkunzip.exe", "", pkunzip_host);
  bool pkzip = check_program_file(state, slot::pkzip_path, "PKZIP", true, "pkzip.exe", "", pkzip_host);
  bool lha =
      check_program_file(state, slot::lha_path, "LHA", false, "lha.exe", ".lzh uploads are not screened", lha_host);
  bool pak = check_program_file(state, slot::pak_path, "PAK", false, "pak.exe",
                                ".arc, .pak and .sdn uploads are not screened", pak_host);
  bool arj =
      check_program_file(state, slot::arj_path, "ARJ", false, "arj.exe", ".arj uploads are not screened", arj_host);
  // With no usable program there is nothing to run, so no scratch directory is made.
  if (!(scan || pkunzip || pkzip || lha || pak || arj)) return;
  if (!make_scratch(state)) return;
  set_screener_view(state.scratch.record, state.scratch.start_dos);

  if (scan) {
    check_scan(state, scan_host);
    check_scan_database(state, scan_host);
  }

  std::vector<archive_member> members = sample_members(state);
  for (const archive_type_info& t : archive_types) {
    made_archive good = make_sample(t, members);
    write_host_file(state.scratch.upload_host + "/GOOD." + t.upper, good.bytes);
    write_host_file(state.scratch.upload_host + "/BAD." + t.upper, damaged_copy(good));
  }

  // Stays false for a type whose tester is not configured or has failed; the re-comment check is
  // told so through this flag.
  bool tester_ok[archive_type_count] = {};
  for (int i = 0; i < archive_type_count; ++i) {
    const archive_type_info& t = archive_types[i];
    bool configured = t.program_slot == slot::pkunzip_path ? pkunzip
                      : t.program_slot == slot::lha_path   ? lha
                      : t.program_slot == slot::arj_path   ? arj
                                                           : pak;
    if (!configured) continue;
    std::string host = t.program_slot == slot::pkunzip_path ? pkunzip_host
                       : t.program_slot == slot::lha_path   ? lha_host
                       : t.program_slot == slot::arj_path   ? arj_host
                                                            : pak_host;
    check_extraction(state, t, host);
    // The outcome of check_test is read from the failure counter: 3 before and 3 after means it
    // passed, 3 before and 4 after that it failed. The count is taken after check_extraction, so a
    // failed extraction is not held against the tester.
    int before = state.checks_failed;
    check_test(state, t);
    tester_ok[i] = state.checks_failed == before;
  }
  for (int i = 0; i < archive_type_count; ++i) {
    const archive_type_info& t = archive_types[i];
    if (!t.recommented) continue;
    // A .zip is re-commented by PKZIP but unpacked by PKUNZIP, so its flag is chosen by extension
    // here and not by program_slot. With PKZIP configured and PKUNZIP not, the check still runs,
    // with tester_ok[i] false.
    bool zip = std::string(t.extension) == ".zip";
    bool configured = zip ? pkzip : t.program_slot == slot::arj_path ? arj : pak;
    if (!configured) continue;
    made_archive good = make_sample(t, members);
    check_recomment(state, t, zip ? "PKZIP" : t.program, good, tester_ok[i]);
  }
}

}  // namespace check
