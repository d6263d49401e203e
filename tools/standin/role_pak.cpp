// PAK for .arc, .pak and .sdn: extraction "e ARCHIVE WORKDIR\ MASK...",
// test "t ARCHIVE" (both on top of nomarch and our own header walk) and
// re-comment "h ARCHIVE" with "@" and a comment file's path on standard
// input, written as PAK's comment trailer since no Linux tool writes one.
// An .sdn that really holds an ARJ archive is served as ARJ.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/standin/pak_trailer.h"
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"

namespace {

const char* const role_prefix = "PAK: ";

bool is_sdn_holding_arj(const std::string& host) {
  std::string base = path_base_name(host);
  if (base.size() < 4 || !equals_ignore_case(base.substr(base.size() - 4), ".sdn")) return false;
  archive_kind kind = kind_unknown;
  std::string error;
  return sniff_archive_file(host, kind, error) && kind == kind_arj;
}

// Content, header walk and limits. With allow_pak_methods an archive whose
// only fault is a PAK-only method still passes, so nomarch can extract the
// members it can decode.
bool screen_arc(const std::string& host, const std::string& shown, bool allow_pak_methods, arc_verdict& verdict,
                std::string& reason) {
  standin_limits limits;
  if (!read_limits(limits, reason)) return false;
  if (!check_content_kind(host, kind_arc, shown, reason)) return false;
  archive_bytes bytes;
  if (!open_archive_bytes(host, bytes, reason)) {
    reason = shown + " cannot be read";
    return false;
  }
  verdict = walk_arc_headers(bytes);
  uint64_t archive_size = bytes.size;
  close_archive_bytes(bytes);
  if (!verdict.intact && !(allow_pak_methods && verdict.pak_method)) {
    reason = shown + (verdict.pak_method ? ": " : " is damaged: ") + verdict.reason;
    return false;
  }
  for (const arc_member& m : verdict.members) {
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

int tool_timeout() {
  standin_limits limits;
  std::string ignored;
  read_limits(limits, ignored);  // a malformed setting was reported by the screening already
  return limits.tool_timeout_seconds;
}

// nomarch -t in the archive's folder, by a bare name so the report holds no
// host path. Writes nomarch's lines to the report when report is set.
bool nomarch_tests_intact(const std::string& host, bool report) {
  child_spec job;
  job.argv = {"nomarch", "-t", "./" + path_base_name(host)};
  job.cwd = path_folder(host);
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  if (report) report_output(r.out);
  return child_passed(r);
}

int pak_extract(const std::string& dos_archive, const std::string& dos_work, const std::vector<std::string>& masks) {
  std::string host, work, error;
  if (!dos_to_host(dos_archive, true, host, error) || !dos_dir_to_host(dos_work, work, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  for (const std::string& mask : masks) {
    if (!check_mask(mask, error)) {
      report_line(role_prefix + error);
      return standin_usage;
    }
  }
  if (is_sdn_holding_arj(host)) return arj_extract(host, work, masks.empty() ? std::vector<std::string>{"*.*"} : masks);
  std::string shown = path_base_name(host);
  arc_verdict verdict;
  if (!screen_arc(host, shown, true, verdict, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  child_spec job;
  // nomarch writes into the current directory only, and lowercases the
  // names it writes, so lowercase masks match whatever case was stored.
  job.argv = {"nomarch", host};
  for (const std::string& mask : masks) job.argv.push_back(mask_lower(mask));
  job.cwd = work;
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  report_output(r.out);
  if (verdict.pak_method) report_line(role_prefix + verdict.reason);
  return judge_extraction(r, work, role_prefix, shown, "nomarch");
}

int pak_test(const std::string& dos_archive) {
  std::string host, error;
  if (!dos_to_host(dos_archive, true, host, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  if (is_sdn_holding_arj(host)) return arj_test(host, shown);
  arc_verdict verdict;
  bool screened = screen_arc(host, shown, true, verdict, error);
  if (!screened) {
    report_line(error);
    report_line(shown + " failed its test");
    return standin_failed;
  }
  bool tool_ok = nomarch_tests_intact(host, true);
  if (verdict.pak_method) {
    report_line(verdict.reason);
    report_line(shown + " failed its test");
    return standin_failed;
  }
  if (!tool_ok) {
    report_line(shown + " failed its test");
    return standin_failed;
  }
  report_line(shown + ": " + std::to_string(verdict.members.size()) + " member(s), no errors found");
  return standin_ok;
}

int pak_recomment(const std::string& dos_archive) {
  std::string comment_dos, comment_host, host, error;
  if (!read_response_line('@', comment_dos, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  if (!dos_to_host(comment_dos, true, comment_host, error) || !dos_to_host(dos_archive, true, host, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
    report_line(role_prefix + shown + " is read-only; its comment was not replaced");
    return standin_failed;
  }
  if (is_sdn_holding_arj(host)) return arj_set_comment(host, comment_host);
  std::vector<unsigned char> file;
  if (!read_whole_file(comment_host, file, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string comment = pak_comment_text(std::string(file.begin(), file.end()));
  arc_verdict verdict;
  if (!screen_arc(host, shown, false, verdict, error)) {
    report_line(role_prefix + error + "; its comment was not replaced");
    return standin_failed;
  }
  // The trailer is written on a copy, which must still test intact before it
  // takes the archive's place: a failure leaves the upload as it came.
  std::string copy;
  if (!make_sibling_copy(host, copy, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  auto give_up = [&](const std::string& why) {
    unlink(copy.c_str());
    report_line(role_prefix + why + "; the comment of " + shown + " was not replaced");
    return standin_failed;
  };
  if (!write_pak_comment(copy, comment, error)) return give_up(error);
  archive_bytes bytes;
  if (!open_archive_bytes(copy, bytes, error)) return give_up(error);
  arc_verdict after = walk_arc_headers(bytes);
  close_archive_bytes(bytes);
  std::string back;
  bool read_back = comment.empty() ? !read_pak_comment(after, back) : (read_pak_comment(after, back) && back == comment);
  if (!after.intact || !read_back) return give_up("the rewritten archive did not read back intact");
  if (!nomarch_tests_intact(copy, false)) return give_up("the rewritten archive failed nomarch's test");
  if (!replace_with(copy, host, error)) return give_up(error);
  return standin_ok;
}

}  // namespace

int run_pak_role(int argc, char** argv) {
  std::string command = argc > 1 ? to_lower_ascii(argv[1]) : std::string();
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] != '\0') words.push_back(argv[i]);
  if (command == "e" && words.size() >= 2) {
    std::vector<std::string> masks(words.begin() + 2, words.end());
    return pak_extract(words[0], words[1], masks);
  }
  if (command == "t" && words.size() == 1) return pak_test(words[0]);
  if (command == "h" && words.size() == 1) return pak_recomment(words[0]);
  report_line("PAK: usage: pak e ARCHIVE WORKDIR\\ MASK...  or  pak t ARCHIVE  or  pak h ARCHIVE < RESPONSE");
  return standin_usage;
}
