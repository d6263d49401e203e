// ARJ (extraction, test, re-comment) on top of arj 3.10 for Linux.
#include <sys/stat.h>
#include <unistd.h>

#include "tools/standin/arj_headers.h"
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"

namespace {

constexpr int comment_line_limit = 16;

std::string safe_bare_name(const std::string& name) { return name[0] == '-' ? "./" + name : name; }


bool screen_arj(const std::string& host, const std::string& shown, arj_walk& walk, std::string& reason) {
  standin_limits limits;
  if (!read_limits(limits, reason)) return false;
  if (!check_content_kind(host, kind_arj, shown, reason)) return false;
  std::vector<unsigned char> bytes;
  if (!read_whole_file(host, bytes, reason)) return false;
  if (!walk_arj_headers(bytes, shown, walk, reason)) return false;
  // arj writes a DOS-made member named "../X" beside the work directory,
  // so such a name fails the archive outright, test included: an archive
  // that cannot be extracted safely is never scanned, so it must not pass.
  for (const std::string& name : walk.names) {
    if (member_name_leaves_folder(name)) {
      reason = shown + " holds a member named " + name + ", which leaves its folder";
      return false;
    }
  }
  if (walk.any_garbled) {
    reason = shown + " holds encrypted members";
    return false;
  }
  archive_facts facts;
  facts.members = walk.members;
  facts.total_original = walk.total_original;
  facts.archive_size = bytes.size();
  return check_limits(facts, limits, shown, reason);
}

// The first 16 lines (LF-ended, CR LF kept as it is) up to a DOS end mark.
std::vector<unsigned char> cap_comment(const std::vector<unsigned char>& text) {
  std::vector<unsigned char> out;
  int lines = 0;
  for (unsigned char c : text) {
    if (c == 0x1A || lines == comment_line_limit) break;
    out.push_back(c);
    if (c == '\n') ++lines;
  }
  return out;
}

bool is_switch(const char* arg) { return arg[0] == '-'; }

}  // namespace

int arj_extract(const std::string& archive_host, const std::string& work_host,
                const std::vector<std::string>& dos_masks) {
  std::string shown = path_base_name(archive_host), error;
  arj_walk walk;
  if (!screen_arj(archive_host, shown, walk, error)) {
    report_line("ARJ: " + error);
    return standin_failed;
  }
  child_spec job;
  // "e" junks paths; "x" is never used: it spins forever on "..\" names.
  job.argv = {"arj", "e", "-+", "-y", "-i", archive_host, work_host + "/"};
  for (const std::string& mask : dos_masks) {
    if (!check_mask(mask, error)) {
      report_line("ARJ: " + error);
      return standin_usage;
    }
    job.argv.push_back(mask_bracket_form(mask));
  }
  if (dos_masks.empty()) job.argv.push_back("*");
  job.cwd = work_host;
  child_result r = run_child(job);
  report_output(r.out);
  int files = 0;
  bool clean = sanitise_work_dir(work_host, files, error);
  if (!clean) report_line("ARJ: " + error);
  if (!clean || !r.started || !r.exited || r.timed_out) return standin_failed;
  if (files == 0 && (r.exit_code == 0 || r.exit_code == 1)) return standin_nothing_matched;
  if (r.exit_code != 0) {
    report_line("ARJ: " + shown + " could not be extracted (arj exit code " + std::to_string(r.exit_code) + ")");
    return standin_failed;
  }
  return standin_ok;
}

int arj_test(const std::string& archive_host, const std::string& shown_name) {
  std::string error;
  arj_walk walk;
  if (!screen_arj(archive_host, shown_name, walk, error)) {
    report_line(error);
    report_line(shown_name + " failed its test");
    return standin_failed;
  }
  child_spec job;
  job.argv = {"arj", "t", "-+", "-i", safe_bare_name(path_base_name(archive_host))};
  job.cwd = path_folder(archive_host);
  child_result r = run_child(job);
  report_output(r.out);
  if (!child_passed(r)) {
    if (r.started && r.exited) report_line(shown_name + " failed its test (arj exit code " + std::to_string(r.exit_code) + ")");
    else report_line(shown_name + " failed its test");
    return standin_failed;
  }
  return standin_ok;
}

int arj_set_comment(const std::string& archive_host, const std::string& comment_host) {
  std::string shown = path_base_name(archive_host), error;
  std::vector<unsigned char> text;
  if (!read_whole_file(comment_host, text, error)) {
    report_line("ARJ: " + error);
    return standin_failed;
  }
  std::vector<unsigned char> comment = cap_comment(text);
  struct stat st;
  if (stat(archive_host.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
    report_line("ARJ: " + shown + " is read-only; its comment was not replaced");
    return standin_failed;
  }
  arj_walk walk;
  if (!screen_arj(archive_host, shown, walk, error)) {
    report_line("ARJ: " + error + "; its comment was not replaced");
    return standin_failed;
  }
  std::string copy;
  if (!make_sibling_copy(archive_host, copy, error, ".arj")) {
    report_line("ARJ: " + error);
    return standin_failed;
  }
  std::string comment_file = copy + ".cmt";
  auto give_up = [&](const std::string& why) {
    unlink(copy.c_str());
    unlink(comment_file.c_str());
    report_line("ARJ: " + why + "; the comment of " + shown + " was not replaced");
    return standin_failed;
  };
  if (!write_whole_file(comment_file, comment, error)) return give_up(error);
  child_spec job;
  job.argv = {"arj", "c", "-+", "-i", "-y", copy, "-z" + comment_file};
  job.cwd = path_folder(archive_host);
  child_result r = run_child(job);
  if (!child_passed(r)) {
    report_output(r.out);
    return give_up("arj could not write the comment");
  }
  job.argv = {"arj", "t", "-+", "-i", copy};
  r = run_child(job);
  if (!child_passed(r)) {
    report_output(r.out);
    return give_up("the re-commented copy did not test intact");
  }
  std::vector<unsigned char> written;
  arj_walk after;
  if (!read_whole_file(copy, written, error) || !walk_arj_headers(written, shown, after, error))
    return give_up("the re-commented copy cannot be read back");
  if (after.archive_comment != std::string(comment.begin(), comment.end()))
    return give_up("the new comment did not read back unchanged");
  unlink(comment_file.c_str());
  if (!replace_with(copy, archive_host, error)) return give_up(error);
  return standin_ok;
}

int run_arj_role(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i)
    if (!is_switch(argv[i]) || words.empty()) words.push_back(argv[i]);
  if (words.size() < 2) {
    report_line("ARJ: usage: arj e ARCHIVE WORKDIR\\ [MASK...] | arj t ARCHIVE | arj c ARCHIVE < RESPONSE");
    return standin_usage;
  }
  std::string command = to_lower_ascii(words[0]);
  std::string host, error;
  if (!dos_to_host(words[1], true, host, error)) {
    report_line("ARJ: " + error);
    return standin_failed;
  }
  if (command == "e" || command == "x") {
    if (words.size() < 3) {
      report_line("ARJ: no work directory given");
      return standin_usage;
    }
    std::string work;
    if (!dos_dir_to_host(words[2], work, error)) {
      report_line("ARJ: " + error);
      return standin_failed;
    }
    return arj_extract(host, work, std::vector<std::string>(words.begin() + 3, words.end()));
  }
  if (command == "t" && words.size() == 2) return arj_test(host, path_base_name(host));
  if (command == "c" && words.size() == 2) {
    std::string dos_comment, comment_host;
    if (!read_response_line('!', dos_comment, error) || !dos_to_host(dos_comment, true, comment_host, error)) {
      report_line("ARJ: " + error);
      return standin_failed;
    }
    return arj_set_comment(host, comment_host);
  }
  report_line("ARJ: the command " + words[0] + " is not served");
  return standin_usage;
}
