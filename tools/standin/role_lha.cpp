// LHA (extraction "e /o ARCHIVE WORKDIR\ *.*" and test "t /o /l ARCHIVE")
// on top of lhasa. lhasa's own test passes garbage and cut archives, so both
// commands walk the headers first; lhasa then checks the data.
#include <string>
#include <vector>

#include "tools/standin/lha_headers.h"
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"

namespace {

const char* const role_prefix = "LHA: ";

// The checks every .lzh goes through before lhasa sees it: content, a clean
// header walk, no symbolic links (lhasa would create them and then write
// later members through them), names that stay in their folder, limits.
bool screen_lzh(const std::string& host, const std::string& shown, lha_verdict& verdict, std::string& reason) {
  standin_limits limits;
  if (!read_limits(limits, reason)) return false;
  if (!check_content_kind(host, kind_lzh, shown, reason)) return false;
  archive_bytes bytes;
  if (!open_archive_bytes(host, bytes, reason)) {
    reason = shown + " cannot be read";
    return false;
  }
  verdict = walk_lha_headers(bytes);
  uint64_t archive_size = bytes.size;
  close_archive_bytes(bytes);
  if (!verdict.intact) {
    reason = shown + " is damaged: " + verdict.reason;
    return false;
  }
  for (const lha_member& m : verdict.members) {
    if (m.is_link) {
      reason = shown + " holds a symbolic link (" + m.name + ")";
      return false;
    }
    if (is_traversal_name(m.name)) {
      reason = shown + " holds a member named " + m.name + " that leads outside its folder";
      return false;
    }
  }
  archive_facts facts;
  facts.members = verdict.members.size();
  facts.total_original = verdict.total_original;
  facts.archive_size = archive_size;
  return check_limits(facts, limits, shown, reason);
}

int lha_extract(const std::string& dos_archive, const std::string& dos_work, const std::vector<std::string>& masks) {
  std::string host, work, error;
  if (!dos_to_host(dos_archive, true, host, error) || !dos_dir_to_host(dos_work, work, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  lha_verdict verdict;
  if (!screen_lzh(host, shown, verdict, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  standin_limits limits;
  read_limits(limits, error);
  child_spec job;
  // e: extract, i: no directories, f: overwrite without asking, q2: silent.
  // Run in the work directory so nothing can land beside it.
  job.argv = {"lhasa", "eifq2", host};
  for (const std::string& mask : masks) {
    if (!check_mask(mask, error)) {
      report_line(role_prefix + error);
      return standin_usage;
    }
    // lhasa's "*.*" needs a dot; no mask at all extracts every member.
    if (mask != "*.*" && mask != "*") job.argv.push_back(mask_bracket_form(mask));
  }
  job.cwd = work;
  job.timeout_seconds = limits.tool_timeout_seconds;
  child_result r = run_child(job);
  report_output(r.out);
  return judge_extraction(r, work, role_prefix, shown, "lhasa");
}

int lha_test(const std::string& dos_archive) {
  std::string host, error;
  if (!dos_to_host(dos_archive, true, host, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  lha_verdict verdict;
  if (!screen_lzh(host, shown, verdict, error)) {
    report_line(error);
    report_line(shown + " failed its test");
    return standin_failed;
  }
  standin_limits limits;
  read_limits(limits, error);
  child_spec job;
  // In the archive's folder by a bare name, so the report shows no host path;
  // "./" keeps a name beginning with "-" from reading as options.
  job.argv = {"lhasa", "t", "./" + shown};
  job.cwd = path_folder(host);
  job.timeout_seconds = limits.tool_timeout_seconds;
  child_result r = run_child(job);
  report_output(r.out);
  if (!child_passed(r)) {
    if (r.started && r.exited)
      report_line(shown + " failed its test (lhasa exit code " + std::to_string(r.exit_code) + ")");
    else
      report_line(shown + " failed its test");
    return standin_failed;
  }
  report_line(shown + ": " + std::to_string(verdict.members.size()) + " member(s), no errors found");
  return standin_ok;
}

bool is_switch(const std::string& word) { return word.size() >= 2 && word[0] == '/'; }

}  // namespace

int run_lha_role(int argc, char** argv) {
  std::string command = argc > 1 ? to_lower_ascii(argv[1]) : std::string();
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word.empty() || is_switch(word)) continue;  // /o, /l: DOS switches that change nothing here
    words.push_back(word);
  }
  if (command == "e" && words.size() >= 2) {
    std::vector<std::string> masks(words.begin() + 2, words.end());
    return lha_extract(words[0], words[1], masks);
  }
  if (command == "t" && words.size() == 1) return lha_test(words[0]);
  report_line("LHA: usage: lha e /o ARCHIVE WORKDIR\\ *.*  or  lha t /o /l ARCHIVE");
  return standin_usage;
}
