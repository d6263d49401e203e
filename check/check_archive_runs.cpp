/*
 * Runs the configured archivers on a good and a damaged sample archive and turns each pair of runs
 * into one ok or fail line. Extraction starts the program whose host path the caller passes, while
 * testing and re-commenting go through the command interpreter. In all three the command tail
 * comes from a build function and the run itself from run_check_program. The checks share the
 * scratch upload directory: GOOD and BAD must lie there beforehand, and check_recomment adds NOTE.
 * Each check reports only its first finding, so the order of its tests decides what the operator
 * reads.
 */
#include "check/check_archive_runs.h"

#include <filesystem>

#include "check/check_child.h"
#include "check/check_host_files.h"
#include "check/check_program_files.h"
#include "check/check_report.h"
#include "check/check_scratch.h"
#include "check/check_tails.h"
#include "check/check_words.h"
#include "screener/archive_batch.h"

namespace check {

std::string sample_data(const std::string& name) {
  std::string data;
  for (int i = 0; i < 12; ++i) data += "vorkelt-check sample member " + name + "\r\n";
  return data;
}

std::vector<archive_member> sample_members(const check_state& state) {
  std::vector<archive_member> members;
  for (const std::string& name : names_for_masks(setting(state, slot::extract_masks)))
    members.push_back({name, sample_data(name)});
  // This has to come before README.TXT is added: after that the list is never empty and the
  // fallback could not take effect.
  if (members.empty()) members.push_back({"CHECK.EXE", sample_data("CHECK.EXE")});
  members.push_back({"README.TXT", sample_data("README.TXT")});
  return members;
}

// Types without a branch of their own get the ARC writer, which in the archive_types table means
// .arc, .pak and .sdn, the three that share slot::pak_path. A type added to the table with another
// format needs its own branch here.
made_archive make_sample(const archive_type_info& t, const std::vector<archive_member>& members) {
  // Held as a std::string so that == compares the characters; on the bare pointers it would
  // compare addresses.
  std::string ext = t.extension;
  if (ext == ".zip") return make_zip_archive(members);
  if (ext == ".lzh") return make_lzh_archive(members);
  if (ext == ".arj") return make_arj_archive(members);
  return make_arc_archive(members);
}

// Runs the archiver on GOOD and then on BAD, with the work directory emptied before, between and
// after, so neither run sees the other's files and nothing is left for the next archive type.
void check_extraction(check_state& state, const archive_type_info& t, const std::string& program_host) {
  std::string good_name = std::string("GOOD.") + t.upper;
  std::string bad_name = std::string("BAD.") + t.upper;
  short_string<255> tail;
  empty_work(state);
  build_extract_tail(text_of(t.extension), text_of(good_name), tail);
  host_child_result good = run_check_program(state, program_host, string_of(tail));
  // Counted before the next empty_work, which would otherwise bring the count to zero for a
  // working archiver too.
  int landed = files_in_work(state);
  empty_work(state);
  build_extract_tail(text_of(t.extension), text_of(bad_name), tail);
  host_child_result bad = run_check_program(state, program_host, string_of(tail));
  empty_work(state);
  std::string what = std::string(t.program) + " extraction of " + t.extension + " archives";
  // A passing exit is not enough. A program that ends well but leaves landed at 0 fails here as
  // well, and the message then says that nothing landed instead of quoting the program.
  if (!host_child_passed(good) || landed == 0) {
    fail(state, what + ": a good archive was not extracted (" +
                    (host_child_passed(good) ? std::string("nothing landed in the work directory")
                                             : end_and_gist(state, good)) +
                    "); the screener would never scan these uploads: point " + line_of(t.program_slot) + " at " +
                    stand_in_hint(t.stand_in) + " and make sure the Linux archivers it drives are installed");
    return;
  }
  // The damaged archive is judged by the program's exit alone. Members it may have written before
  // noticing the damage are not counted against it.
  if (host_child_passed(bad)) {
    fail(state, what +
                    ": a damaged archive was extracted as if it were intact (exit 0); the archiver "
                    "does not notice damage");
    return;
  }
  ok(state, what + ": a good one extracted (" + std::to_string(landed) + " members), a damaged one refused (" +
                describe_end(bad, state.child_limit) + ")");
}

namespace {

// Runs the screener's test of one archive in the scratch upload directory;
// report_host is set to where its report goes.
bool run_test(const check_state& state, const archive_type_info& t, const std::string& name, host_child_result& result,
              std::string& report_host) {
  short_string<255> tail, report;
  // The report's name is made first because the test tail has to carry it.
  make_report_name(text_of(name), report);
  build_test_tail(text_of(t.extension), text_of(name), report, tail);
  // The tail names the report without a directory, and run_check_program makes the upload
  // directory the working directory, so that is where the report is looked for.
  report_host = state.scratch.upload_host + "/" + string_of(report);
  result = run_check_program(state, state.comspec_host, string_of(tail));
  return host_child_passed(result);
}

}  // namespace

// Tests GOOD and BAD, gathers everything needed from both runs, removes the reports and only then
// judges, so that no early return leaves a report behind.
void check_test(check_state& state, const archive_type_info& t) {
  std::string what = std::string(t.program) + " test of " + t.extension + " archives";
  if (!state.comspec_ok) {
    fail(state, what + " not checked: no usable command interpreter (see above)");
    return;
  }
  host_child_result good, bad;
  std::string good_report, bad_report;
  bool good_passed = run_test(state, t, std::string("GOOD.") + t.upper, good, good_report);
  // end_and_gist reads the report file, so this must happen before the report is removed below.
  std::string good_said = end_and_gist(state, good, good_report);
  // Noted now, because after the removal the file's absence would say nothing about the test.
  bool report_made = std::filesystem::exists(good_report);
  bool bad_passed = run_test(state, t, std::string("BAD.") + t.upper, bad, bad_report);
  std::string bad_said = end_and_gist(state, bad, bad_report);
  std::error_code ec;
  // The error_code form does not throw, so a report that was never written does not end the check
  // here.
  std::filesystem::remove(good_report, ec);
  std::filesystem::remove(bad_report, ec);
  // The good archive comes first: if it fails its test, a failure on the damaged one proves
  // nothing about the tester.
  if (!good_passed) {
    fail(state, what + ": a good archive failed its test (" + good_said + "); every such upload would be held");
    return;
  }
  if (!report_made) {
    fail(state, what + ": the test wrote no report; the log entry would stop the run");
    return;
  }
  if (bad_passed) {
    fail(state, what + ": a damaged archive passed its test (" + bad_said + "); damaged uploads would be published");
    return;
  }
  ok(state, what + ": a good one passed, a damaged one failed (" + describe_end(bad, state.child_limit) + ")");
}

namespace {

// For zip and ARJ the comment is parsed out, so a marker elsewhere in the file does not count. For
// the rest the old bytes must all still stand at the front and the marker must follow them: an
// archive of 400 bytes that grew to 460 must match in its first 400, and the search starts at
// offset 400. An archive that did not grow fails.
bool comment_in_place(const archive_type_info& t, const std::string& before, const std::string& after) {
  std::string comment;
  std::string ext = t.extension;
  if (ext == ".zip") return read_zip_comment(after, comment) && comment.find(comment_marker) != std::string::npos;
  if (ext == ".arj") return read_arj_comment(after, comment) && comment.find(comment_marker) != std::string::npos;
  // PAK keeps its comment in a trailer after the archive's end mark.
  size_t end_mark = before.size();
  return after.size() > end_mark && after.compare(0, end_mark, before) == 0 &&
         after.find(comment_marker, end_mark) != std::string::npos;
}

}  // namespace

// Re-comments a fresh copy named NOTE, so GOOD keeps its bytes, and then BAD. The exits of the two
// runs are not judged: the bytes of the files before and after decide, and r and rb only supply
// words for the failure messages.
void check_recomment(check_state& state, const archive_type_info& t, const char* program, const made_archive& good,
                     bool tester_works) {
  std::string what = std::string(program) + " re-comment of " + t.extension + " archives";
  if (!state.comspec_ok) {
    fail(state, what + " not checked: no usable command interpreter (see above)");
    return;
  }
  std::string good_name = std::string("NOTE.") + t.upper;
  std::string bad_name = std::string("BAD.") + t.upper;
  std::string good_host = state.scratch.upload_host + "/" + good_name;
  std::string bad_host = state.scratch.upload_host + "/" + bad_name;
  write_host_file(good_host, good.bytes);
  // Taken before any run, as the reference for the comparison at the end.
  std::string bad_before = read_host_file(bad_host);
  short_string<255> tail;
  build_recomment_tail(text_of(t.extension), text_of(good_name), tail);
  host_child_result r = run_check_program(state, state.comspec_host, string_of(tail));
  std::string after = read_host_file(good_host);
  build_recomment_tail(text_of(t.extension), text_of(bad_name), tail);
  host_child_result rb = run_check_program(state, state.comspec_host, string_of(tail));
  std::string bad_after = read_host_file(bad_host);
  if (!comment_in_place(t, good.bytes, after)) {
    fail(state, what + ": the comment of a good archive was not replaced (" + end_and_gist(state, r) + ")");
    return;
  }
  // Without a working tester this step is skipped, since its failure would be blamed on the
  // re-commenting. The ok line then leaves out the words about testing intact.
  if (tester_works) {
    host_child_result tested;
    std::string report;
    bool intact = run_test(state, t, good_name, tested, report);
    std::string said = end_and_gist(state, tested, report);
    std::error_code ec;
    std::filesystem::remove(report, ec);
    if (!intact) {
      fail(state, what + ": the archive no longer tests intact after its comment was replaced (" + said +
                      "); re-commented uploads would be held");
      return;
    }
  }
  // Any difference counts, in length or in a single byte.
  if (bad_after != bad_before) {
    fail(state, what + ": a damaged archive was rewritten (" + end_and_gist(state, rb) + ")");
    return;
  }
  ok(state, what + ": the comment of a good one replaced" +
                (tester_works ? std::string(" and it still tests intact") : std::string("")) +
                ", a damaged one left as it was");
}

}  // namespace check
