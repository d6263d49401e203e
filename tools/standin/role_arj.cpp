// ARJ (extraction, test, re-comment) on top of arj 3.10 for Linux.
//
// arj writes members under their stored names into one folder, so a second
// member of one name would replace the first before SCAN, and its own masks
// skip names such as "GAME.EXE." that other unpackers write as GAME.EXE.
// Each run of arj therefore gets an archive of our own making: the main
// header, only selected members whose names differ, each copied byte for
// byte, and an end header. It extracts into a private folder, and every file
// then moves into the work directory under a free 8.3 name of its own.
//
// The test holds an archive unless every byte of it belongs to one header
// or member that both our walk and arj's own listing and test account for,
// and shows the archive comment only as quoted uploader text.
//
// A chapter archive ("arj ac") is read whole: whoever unpacks it may ask for
// any chapter ("arj e -jb1"), so every chapter's members are screened. arj
// lists, tests and extracts only the last chapter unless told "-jb*" (which
// it refuses for an archive of no chapters), so every run of arj on a
// chapter archive gets that switch. arj then writes each member into a
// folder named by its first chapter ("001/"), which the placing flattens as
// any folder. A member left unchanged is one entry for all its chapters,
// written once.
// Whatever else a chapter byte says, the listing and the landed members
// are still held against the walk's entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "formats/arj_headers.h"
#include "tools/standin/archive_kind.h"
#include "tools/standin/arj_listing.h"
#include "tools/standin/ascii_text.h"
#include "tools/standin/dos_masks.h"
#include "tools/standin/dos_paths.h"
#include "tools/standin/member_extraction.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/roles.h"
#include "tools/standin/standard_input.h"
#include "tools/standin/standin_settings.h"
#include "tools/standin/tool_run.h"
#include "tools/standin/upload_screening.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/uploader_text_files.h"
#include "tools/standin/whole_files.h"

namespace standin {

namespace {

const char* const role_prefix = "ARJ: ";
constexpr int comment_line_limit = 16;

// In the archive's folder by its bare name, so the report shows no host
// path; "./" keeps a name beginning with "-" from reading as switches.
std::string bare_tool_name(const std::string& host) { return bare_name_argument(path_base_name(host)); }

// arj's switches, then for a chapter archive the one that makes it read
// every chapter.
std::vector<std::string> arj_words(std::vector<std::string> words, const formats::arj_walk& walk) {
  if (walk.chapter != 0) words.push_back("-jb*");
  return words;
}

bool screen_arj(const std::string& host, const std::string& shown, std::vector<unsigned char>& bytes,
                formats::arj_walk& walk, std::string& reason) {
  standin_limits limits;
  if (!begin_screening(host, kind_arj, shown, limits, reason)) return false;
  if (!read_whole_file(host, bytes, reason)) return false;
  std::string walk_reason;
  bool whole = formats::walk_arj_headers(bytes, shown, walk, walk_reason);
  return finish_screening(walked_arj(walk, whole, walk_reason, bytes.size()), limits, shown, reason);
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

// ---------------------------------------------------------------- extraction

// Where arj puts a member extracted without folders, compared without case:
// the last part of its entry name under either separator.
std::string written_key(const formats::arj_entry& e) { return to_lower_ascii(member_base_name(e.entry_name())); }

// The archive's comment, each entry's comment and every extended header:
// bytes that go out with the published archive and that arj writes as no
// file. The re-comment replaces only the first.
std::vector<uploader_text> arj_uploader_texts(const formats::arj_walk& walk) {
  std::vector<uploader_text> texts = {{"the archive's comment", walk.archive_comment}};
  for (const std::string& extended : walk.main_extended_headers)
    texts.push_back({"an extended header of the archive", extended});
  for (const formats::arj_entry& e : walk.entries) {
    std::string whose = e.name.empty() ? std::string("an entry without a name") : shortened_upload_text(e.name);
    texts.push_back({"the comment of " + whose, e.comment});
    for (const std::string& extended : e.extended_headers)
      texts.push_back({"an extended header of " + whose, extended});
  }
  return texts;
}

// ---------------------------------------------------------------------- test

// arj t's lines with the archive comment, which -ja1 kept out of them, put
// back where arj shows it (after "Archive created") as quoted uploader text.
void report_test_output(const std::string& out, const std::string& comment) {
  bool quoted = comment.empty();
  for (const std::string& line : output_lines(out)) {
    report_line(line);
    if (!quoted && line.compare(0, 16, "Archive created:") == 0) {
      report_upload_text(comment);
      quoted = true;
    }
  }
  if (!quoted) report_upload_text(comment);
}

// Empty when arj lists the same entries as the walk; else why not.
std::string listing_fault(const std::string& host, const formats::arj_walk& walk) {
  host_child_job job;
  job.argv = arj_words({"arj", "v", "-+", "-ja1", "-jv1"}, walk);
  job.argv.push_back(bare_tool_name(host));
  job.cwd = path_folder(host);
  host_child_result r = run_tool_child(job);
  if (!r.started || r.timed_out) return "arj could not list its entries";
  if (!host_child_passed(r))
    return "arj could not list its entries (arj exit code " + std::to_string(r.exit_code) + ")";
  std::vector<arj_listed_entry> listed;
  std::string error;
  if (!read_arj_listing(r.out, listed, error)) return error;
  return arj_listing_fault(walk, listed);
}

}  // namespace

int arj_extract(const std::string& archive_host, const std::string& work_host,
                const std::vector<std::string>& dos_masks) {
  std::string shown = path_base_name(archive_host), error;
  if (!check_masks(dos_masks, error)) {
    report_line(role_prefix + error);
    return standin_usage;
  }
  std::vector<unsigned char> bytes;
  formats::arj_walk walk;
  if (!screen_arj(archive_host, shown, bytes, walk, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  // No mask takes every member, as arj does.
  std::vector<std::string> masks = dos_masks.empty() ? std::vector<std::string>{"*.*"} : dos_masks;
  member_extraction job;
  formats::archive_bytes upload = formats::bytes_of_buffer(bytes.data(), bytes.size());
  job.upload = &upload;
  job.work_host = work_host;
  job.shown_name = shown;
  job.role_prefix = role_prefix;
  job.tool_name = "arj";
  job.part_name = "PART.ARJ";
  // "e" junks paths; "x" is never used: it spins forever on "..\" names.
  // -ja1: the comment is not shown.
  job.tool_words = arj_words({"arj", "e", "-+", "-y", "-i", "-ja1"}, walk);
  job.folder_after_part = true;
  job.output_only_on_failure = true;
  job.part_head.push_back({0, walk.main_header_size, {}});
  job.part_tail.push_back({0, 0, {0x60, 0xEA, 0x00, 0x00}});  // the end header
  for (const formats::arj_entry& e : walk.entries) {
    if (e.is_file() && member_must_be_scanned({e.name, e.entry_name()}, masks))
      job.selected.push_back({e.name, written_key(e), {{e.header_offset, e.end() - e.header_offset, {}}}, e.original});
  }
  int result = extract_member_runs(job);
  if (result != standin_ok && result != standin_nothing_matched) return result;
  int texts = 0;
  if (!place_uploader_texts(arj_uploader_texts(walk), work_host, role_prefix, texts, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  return result == standin_nothing_matched && texts == 0 ? standin_nothing_matched : standin_ok;
}

int arj_test(const std::string& archive_host, const std::string& shown_name) {
  auto failed = [&](const std::string& why) {
    if (!why.empty()) report_line(why);
    report_line(shown_name + " failed its test");
    return standin_failed;
  };
  std::string error;
  std::vector<unsigned char> bytes;
  formats::arj_walk walk;
  if (!screen_arj(archive_host, shown_name, bytes, walk, error)) return failed(error);
  // arj prints names raw, so such a name could write lines of its own.
  for (const formats::arj_entry& e : walk.entries)
    if (has_control_characters(e.name))
      return failed(shown_name +
                    " holds a member whose name has a control character: " + shortened_upload_text(e.name));
  std::string fault = listing_fault(archive_host, walk);
  if (!fault.empty()) return failed(shown_name + ": " + fault);

  host_child_job job;
  job.argv = arj_words({"arj", "t", "-+", "-i", "-ja1"}, walk);
  job.argv.push_back(bare_tool_name(archive_host));
  job.cwd = path_folder(archive_host);
  host_child_result r = run_tool_child(job);
  report_test_output(r.out, walk.archive_comment);
  if (!host_child_passed(r)) {
    if (r.started && r.exited)
      return failed(shown_name + " failed its test (arj exit code " + std::to_string(r.exit_code) + ")");
    return failed("");
  }
  uint64_t tested = 0;
  if (!read_arj_tested_count(r.out, tested) || tested != walk.entries.size())
    return failed(shown_name + ": arj tested " + std::to_string(tested) + " of the " +
                  std::to_string(walk.entries.size()) + " entries its headers hold");
  return standin_ok;
}

int arj_set_comment(const std::string& archive_host, const std::string& comment_host) {
  std::string shown = path_base_name(archive_host), error;
  std::vector<unsigned char> text;
  if (!read_whole_file(comment_host, text, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::vector<unsigned char> comment = cap_comment(text);
  struct stat st;
  if (stat(archive_host.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
    report_line(role_prefix + shown + " is read-only; its comment was not replaced");
    return standin_failed;
  }
  std::vector<unsigned char> bytes;
  formats::arj_walk walk;
  if (!screen_arj(archive_host, shown, bytes, walk, error)) {
    report_line(role_prefix + error + "; its comment was not replaced");
    return standin_failed;
  }
  std::string copy;
  if (!make_sibling_copy(archive_host, copy, error, ".arj")) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string comment_file = copy + ".cmt";
  auto give_up = [&](const std::string& why) {
    unlink(copy.c_str());
    unlink(comment_file.c_str());
    report_line(role_prefix + why + "; the comment of " + shown + " was not replaced");
    return standin_failed;
  };
  if (!write_whole_file(comment_file, comment, error)) return give_up(error);
  host_child_job job;
  job.argv = {"arj", "c", "-+", "-i", "-y", "-ja1", copy, "-z" + comment_file};
  job.cwd = path_folder(archive_host);
  host_child_result r = run_tool_child(job);
  if (!host_child_passed(r)) {
    report_output(r.out);
    return give_up("arj could not write the comment");
  }
  job.argv = arj_words({"arj", "t", "-+", "-i", "-ja1"}, walk);
  job.argv.push_back(copy);
  r = run_tool_child(job);
  if (!host_child_passed(r)) {
    report_output(r.out);
    return give_up("the re-commented copy did not test intact");
  }
  std::vector<unsigned char> written;
  formats::arj_walk after;
  if (!read_whole_file(copy, written, error) || !formats::walk_arj_headers(written, shown, after, error))
    return give_up("the re-commented copy cannot be read back");
  if (after.archive_comment != std::string(comment.begin(), comment.end()))
    return give_up("the new comment did not read back unchanged");
  // Nothing but the archive comment may change: every chapter's entries
  // stay, with their own comments.
  if (after.entries.size() != walk.entries.size() || after.chapter != walk.chapter)
    return give_up("the re-commented copy holds other entries");
  for (size_t i = 0; i < after.entries.size(); ++i)
    if (after.entries[i].name != walk.entries[i].name || after.entries[i].comment != walk.entries[i].comment)
      return give_up("the re-commented copy holds other entries");
  unlink(comment_file.c_str());
  // arj stamps the time of its change; the archive keeps its own, so that
  // the same comment always gives the same bytes.
  if (!formats::keep_arj_main_time(bytes, written) || !write_whole_file(copy, written, error))
    return give_up("the re-commented copy cannot keep the archive's time");
  if (!replace_with(copy, archive_host, error)) return give_up(error);
  return standin_ok;
}

// The screener's tails, word by word: " e ARCHIVE WORKDIR\ MASK...",
// " t ARCHIVE" and " c ARCHIVE" (with "!" and the comment file's path on
// standard input). Every word has its place, so none is ever taken for a
// switch: an upload may well be named "-T.ARJ".
int run_arj_role(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string command = words.empty() ? std::string() : to_lower_ascii(words[0]);
  bool extraction = command == "e" || command == "x";
  bool served = extraction || command == "t" || command == "c";
  if (!served && words.size() >= 2) {
    report_line(role_prefix + std::string("the command ") + escape_upload_text(words[0]) + " is not served");
    return standin_usage;
  }
  if (!served || (extraction ? words.size() < 3 : words.size() != 2)) {
    report_line("ARJ: usage: arj e ARCHIVE WORKDIR\\ [MASK...] | arj t ARCHIVE | arj c ARCHIVE < RESPONSE");
    return standin_usage;
  }
  std::string host, error;
  if (!dos_to_host(words[1], true, host, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  if (extraction) {
    std::string work;
    if (!dos_dir_to_host(words[2], work, error)) {
      report_line(role_prefix + error);
      return standin_failed;
    }
    return arj_extract(host, work, std::vector<std::string>(words.begin() + 3, words.end()));
  }
  if (command == "t") return arj_test(host, path_base_name(host));
  std::string dos_comment, comment_host;
  if (!read_response_line('!', dos_comment, error) || !dos_to_host(dos_comment, true, comment_host, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  return arj_set_comment(host, comment_host);
}

}  // namespace standin
