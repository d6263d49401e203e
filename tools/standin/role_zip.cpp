// PKUNZIP (extraction and test) and PKZIP (re-comment) on top of Info-ZIP.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fnmatch.h>

#include <cstring>

#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"
#include "tools/standin/zip_directory.h"

namespace {

// unzip's codes that still mean "the extraction ran": 1 for warnings such as
// a stripped "../", 11 for a mask that matched nothing.
bool unzip_ran(const child_result& r) {
  return r.started && r.exited && (r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 11);
}

// A bare archive name that begins with "-" would be read as options.
std::string safe_bare_name(const std::string& name) { return name[0] == '-' ? "./" + name : name; }

// The checks every zip goes through before a tool sees it.
bool screen_zip(const std::string& host, const std::string& shown, std::string& reason,
                bool names_must_stay = false, zip_directory* read_dir = nullptr) {
  standin_limits limits;
  if (!read_limits(limits, reason)) return false;
  if (!check_content_kind(host, kind_zip, shown, reason)) return false;
  zip_directory own_dir;
  zip_directory& dir = read_dir != nullptr ? *read_dir : own_dir;
  if (!read_zip_directory(host, shown, dir, reason)) return false;
  // The scanner cannot look inside an encrypted member, so such an archive
  // is never extracted nor passed.
  if (dir.any_encrypted) {
    reason = shown + " holds encrypted members";
    return false;
  }
  // unzip -j extracts such members safely, so they are scanned; but an
  // archive built to climb out of its folder is never published.
  if (names_must_stay) {
    // The sweep removes a link from the work directory, but whoever unpacks
    // the published archive would get it back, pointing wherever it points.
    if (!dir.first_link.empty()) {
      reason = shown + " holds a member named " + dir.first_link + ", which is a symbolic link";
      return false;
    }
    for (const std::string& name : dir.names) {
      if (member_name_leaves_folder(name)) {
        reason = shown + " holds a member named " + name + ", which leaves its folder";
        return false;
      }
    }
  }
  archive_facts facts;
  facts.members = dir.entries;
  facts.total_original = dir.total_original;
  facts.archive_size = dir.file_size;
  return check_limits(facts, limits, shown, reason);
}

// A mask of printable ASCII without brackets or backslashes means the same
// to fnmatch as to unzip -C: "*" crosses "/", letters match either case.
bool plain_text(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E || c == '[' || c == ']' || c == '\\') return false;
  return true;
}

// The masks that may match a member of the archive, by its central
// directory. A mask is left out only when it is sure to match nothing: a
// plain mask over plain names that fnmatch finds no member for. Anything
// else goes to unzip, which decides.
std::vector<std::string> masks_that_may_match(const std::vector<std::string>& masks, const zip_directory& dir) {
  bool names_plain = true;
  for (const std::string& name : dir.names)
    for (unsigned char c : name)
      if (c < 0x20 || c > 0x7E) names_plain = false;
  std::vector<std::string> wanted;
  for (const std::string& mask : masks) {
    bool may_match = !names_plain || !plain_text(mask);
    std::string pattern = mask_for_unzip(mask);
    for (size_t i = 0; !may_match && i < dir.names.size(); ++i)
      may_match = fnmatch(pattern.c_str(), dir.names[i].c_str(), FNM_CASEFOLD) == 0;
    if (may_match) wanted.push_back(mask);
  }
  return wanted;
}

// One unzip run over the masks; true when the extraction ran (0, 1 or 11).
bool run_unzip(const std::string& host, const std::vector<std::string>& masks, const std::string& work,
               const std::string& shown, bool& none_matched) {
  child_spec job;
  job.argv = {"unzip", "-o", "-j", "-C", "-qq", "-P", "", host};
  for (const std::string& mask : masks) job.argv.push_back(mask_for_unzip(mask));
  job.argv.push_back("-d");
  job.argv.push_back(work);
  job.cwd = work;
  child_result r = run_child(job);
  for (const std::string& line : output_lines(r.out))
    if (line.find("filename not matched") == std::string::npos) report_line(line);
  none_matched = r.started && r.exited && r.exit_code == 11;
  if (unzip_ran(r)) return true;
  if (r.started && !r.timed_out) report_line("PKUNZIP: " + shown + " could not be extracted");
  return false;
}

int zip_extract(const std::string& dos_archive, const std::vector<std::string>& dos_masks,
                const std::string& dos_work) {
  std::string host, work, error;
  if (!dos_to_host(dos_archive, true, host, error) || !dos_dir_to_host(dos_work, work, error)) {
    report_line("PKUNZIP: " + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  zip_directory dir;
  if (!screen_zip(host, shown, error, false, &dir)) {
    report_line("PKUNZIP: " + error);
    return standin_failed;
  }
  std::vector<std::string> masks = dos_masks;
  if (masks.empty()) masks.push_back("*.*");
  for (const std::string& mask : masks) {
    if (!check_mask(mask, error)) {
      report_line("PKUNZIP: " + error);
      return standin_usage;
    }
  }
  // With several masks unzip reports an unmatched one (11) in place of a
  // damaged member (2) or a bad password (82). So only the masks that match
  // a member go to one run, and should it still answer 11, each mask gets a
  // run of its own to learn the truth.
  std::vector<std::string> wanted = masks_that_may_match(masks, dir);
  bool ran = true, none_matched = false;
  if (!wanted.empty()) {
    ran = run_unzip(host, wanted, work, shown, none_matched);
    if (ran && none_matched && wanted.size() > 1) {
      for (const std::string& mask : wanted) {
        ran = run_unzip(host, {mask}, work, shown, none_matched);
        if (!ran) break;
      }
    }
  }
  int files = 0;
  bool clean = sanitise_work_dir(work, files, error);
  if (!clean) report_line("PKUNZIP: " + error);
  if (!ran || !clean) return standin_failed;
  return files > 0 ? standin_ok : standin_nothing_matched;
}

int zip_test(const std::string& dos_archive) {
  std::string host, error;
  if (!dos_to_host(dos_archive, true, host, error)) {
    report_line("PKUNZIP: " + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  if (!screen_zip(host, shown, error, true)) {
    report_line(error);
    report_line(shown + " failed its test");
    return standin_failed;
  }
  child_spec job;
  job.argv = {"unzip", "-t", "-P", "", safe_bare_name(shown)};
  job.cwd = path_folder(host);
  child_result r = run_child(job);
  report_output(r.out);
  if (!child_passed(r)) {
    if (r.started && r.exited) report_line(shown + " failed its test (unzip exit code " + std::to_string(r.exit_code) + ")");
    else report_line(shown + " failed its test");
    return standin_failed;
  }
  return standin_ok;
}

// The comment becomes the standard input's text byte for byte, up to a DOS
// end-of-file mark: CR LF pairs stay as they are and a "." line is text like
// any other (zip -z would stop there and double the CRs).
int zip_recomment(const std::string& dos_archive) {
  std::vector<unsigned char> comment;
  std::string host, error;
  if (!read_all_stdin(comment, 65535 + 1, error)) {
    report_line("PKZIP: " + error);
    return standin_failed;
  }
  for (size_t i = 0; i < comment.size(); ++i)
    if (comment[i] == 0x1A) {
      comment.resize(i);
      break;
    }
  if (!dos_to_host(dos_archive, true, host, error)) {
    report_line("PKZIP: " + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
    report_line("PKZIP: " + shown + " is read-only; its comment was not replaced");
    return standin_failed;
  }
  if (!screen_zip(host, shown, error)) {
    report_line("PKZIP: " + error + "; its comment was not replaced");
    return standin_failed;
  }
  std::vector<unsigned char> archive, changed;
  if (!read_whole_file(host, archive, error) || !replace_zip_comment(archive, comment, shown, changed, error)) {
    report_line("PKZIP: " + error + "; the comment of " + shown + " was not replaced");
    return standin_failed;
  }
  std::string copy;
  if (!make_sibling_file(host, changed, copy, error)) {
    report_line("PKZIP: " + error);
    return standin_failed;
  }
  auto give_up = [&](const std::string& why) {
    unlink(copy.c_str());
    report_line("PKZIP: " + why + "; the comment of " + shown + " was not replaced");
    return standin_failed;
  };
  std::vector<unsigned char> written, read_back;
  if (!read_whole_file(copy, written, error) || !read_zip_comment(written, read_back) || read_back != comment)
    return give_up("the new comment did not read back unchanged");
  child_spec job;
  job.argv = {"unzip", "-tqq", "-P", "", copy};
  job.cwd = path_folder(host);
  child_result r = run_child(job);
  if (!child_passed(r)) {
    report_output(r.out);
    return give_up("the re-commented copy did not test intact");
  }
  char attributes[64];
  ssize_t n = lgetxattr(host.c_str(), "user.DOSATTRIB", attributes, sizeof attributes);
  if (n > 0) lsetxattr(copy.c_str(), "user.DOSATTRIB", attributes, static_cast<size_t>(n), 0);
  if (!replace_with(copy, host, error)) return give_up(error);
  return standin_ok;
}

bool is_option(const char* arg) { return arg[0] == '-' || arg[0] == '/'; }

}  // namespace

int run_pkunzip_role(int argc, char** argv) {
  bool test = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (words.empty() && is_option(argv[i])) {
      if (equals_ignore_case(argv[i], "-t") || equals_ignore_case(argv[i], "/t")) test = true;
      continue;  // PKUNZIP's other options have no meaning here
    }
    words.push_back(argv[i]);
  }
  if (test) {
    if (words.size() != 1) {
      report_line("PKUNZIP: usage: pkunzip -t ARCHIVE");
      return standin_usage;
    }
    return zip_test(words[0]);
  }
  if (words.size() < 2) {
    report_line("PKUNZIP: usage: pkunzip ARCHIVE [MASK...] WORKDIR");
    return standin_usage;
  }
  std::vector<std::string> masks(words.begin() + 1, words.end() - 1);
  return zip_extract(words[0], masks, words.back());
}

int run_pkzip_role(int argc, char** argv) {
  bool comment = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (words.empty() && is_option(argv[i])) {
      if (equals_ignore_case(argv[i], "-z") || equals_ignore_case(argv[i], "/z")) comment = true;
      continue;
    }
    words.push_back(argv[i]);
  }
  if (!comment || words.size() != 1) {
    report_line("PKZIP: only the re-comment is served: pkzip -z ARCHIVE < COMMENT");
    return standin_usage;
  }
  return zip_recomment(words[0]);
}
