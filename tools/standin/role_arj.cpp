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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "formats/arj_headers.h"
#include "tools/standin/arj_listing.h"
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/work_placement.h"

namespace {

const char* const role_prefix = "ARJ: ";
constexpr int comment_line_limit = 16;

// In the archive's folder by its bare name, so the report shows no host
// path; "./" keeps a name beginning with "-" from reading as switches.
std::string bare_tool_name(const std::string& host) {
  std::string name = path_base_name(host);
  return !name.empty() && name[0] == '-' ? "./" + name : name;
}

bool screen_arj(const std::string& host, const std::string& shown, std::vector<unsigned char>& bytes, formats::arj_walk& walk,
                std::string& reason) {
  standin_limits limits;
  if (!read_limits(limits, reason)) return false;
  if (!check_content_kind(host, kind_arj, shown, reason)) return false;
  if (!read_whole_file(host, bytes, reason)) return false;
  if (!formats::walk_arj_headers(bytes, shown, walk, reason)) return false;
  // arj writes a DOS-made member named "../X" beside the work directory,
  // so such a name fails the archive outright, test included: an archive
  // that cannot be extracted safely is never scanned, so it must not pass.
  for (const std::string& name : walk.names) {
    if (name.empty()) {
      reason = shown + " holds a member without a name";
      return false;
    }
    if (member_name_leaves_folder(name)) {
      reason = shown + " holds a member named " + escape_upload_text(name) + ", which leaves its folder";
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

int tool_timeout() {
  standin_limits limits;
  std::string ignored;
  read_limits(limits, ignored);  // a malformed setting was reported by the screening already
  return limits.tool_timeout_seconds;
}

// ---------------------------------------------------------------- extraction

// Where arj puts a member extracted without folders, compared without case:
// the last part of its entry name under either separator.
std::string written_key(const formats::arj_entry& e) { return to_lower_ascii(member_base_name(e.entry_name())); }

// Runs of arj in which no two members land under one name: the first of
// each name in the first run, the second in the second, and so on.
std::vector<std::vector<size_t>> split_into_runs(const formats::arj_walk& walk, const std::vector<size_t>& selected) {
  std::vector<std::vector<size_t>> runs;
  std::map<std::string, size_t> seen;
  for (size_t index : selected) {
    size_t run = seen[written_key(walk.entries[index])]++;
    if (run == runs.size()) runs.emplace_back();
    runs[run].push_back(index);
  }
  return runs;
}

bool write_part_archive(const std::vector<unsigned char>& bytes, const formats::arj_walk& walk, const std::vector<size_t>& run,
                        const std::string& part, std::string& error) {
  int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "a part archive cannot be made in the work directory: " + std::string(std::strerror(errno));
    return false;
  }
  auto put = [&](const unsigned char* p, size_t n) {
    while (n > 0) {
      ssize_t w = write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  };
  static const unsigned char end_header[4] = {0x60, 0xEA, 0x00, 0x00};
  bool ok = put(bytes.data(), walk.main_header_size);
  for (size_t index : run) {
    const formats::arj_entry& e = walk.entries[index];
    ok = ok && put(bytes.data() + e.header_offset, e.end() - e.header_offset);
  }
  ok = ok && put(end_header, sizeof end_header);
  if (!ok) error = "a part archive cannot be written in the work directory: " + std::string(std::strerror(errno ? errno : EIO));
  if (close(fd) != 0) ok = false;
  return ok;
}

struct extraction_state {
  child_result all;          // what the runs of arj came to together
  std::string output;        // their output, shown when the extraction fails
  std::string error;         // why a member could not be placed
  std::vector<bool> landed;  // by entry index
};

// One run: the part archive into a fresh private folder, then each file it
// wrote into the work directory under its own name.
bool extract_run(const std::vector<unsigned char>& bytes, const std::string& work, const std::string& part,
                 const formats::arj_walk& walk, const std::vector<size_t>& run, extraction_state& state) {
  unlink(part.c_str());
  if (!write_part_archive(bytes, walk, run, part, state.error)) return false;
  std::string folder;
  if (!make_private_folder(work, folder, state.error)) return false;
  child_spec job;
  // "e" junks paths; "x" is never used: it spins forever on "..\" names.
  // Absolute paths, never options; -ja1: the comment is not shown.
  job.argv = {"arj", "e", "-+", "-y", "-i", "-ja1", part, folder + "/"};
  job.cwd = folder;
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  state.output += r.out;
  if (!r.started) state.all.started = false;
  if (r.timed_out) state.all.timed_out = true;
  if (!child_passed(r) && r.exited) state.all.exit_code = r.exit_code;
  std::vector<placed_file> placed;
  bool ok = place_extracted_files(folder, work, placed, state.error);
  for (const placed_file& file : placed) {
    const formats::arj_entry* source = nullptr;
    std::string key = to_lower_ascii(member_base_name(file.written_path));
    for (size_t index : run) {
      if (written_key(walk.entries[index]) == key && !state.landed[index]) {
        source = &walk.entries[index];
        state.landed[index] = true;
        break;
      }
    }
    std::string stored = source != nullptr ? source->name : file.written_path;
    if (file.work_name != to_upper_ascii(member_base_name(stored)))
      report_line(role_prefix + escape_upload_text(stored) + " is scanned as " + file.work_name);
  }
  return ok && r.started && !r.timed_out;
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
  child_spec job;
  job.argv = {"arj", "v", "-+", "-ja1", "-jv1", bare_tool_name(host)};
  job.cwd = path_folder(host);
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  if (!r.started || r.timed_out) return "arj could not list its entries";
  if (!child_passed(r)) return "arj could not list its entries (arj exit code " + std::to_string(r.exit_code) + ")";
  std::vector<arj_listed_entry> listed;
  std::string error;
  if (!read_arj_listing(r.out, listed, error)) return error;
  return arj_listing_fault(walk, listed);
}

}  // namespace

int arj_extract(const std::string& archive_host, const std::string& work_host,
                const std::vector<std::string>& dos_masks) {
  std::string shown = path_base_name(archive_host), error;
  for (const std::string& mask : dos_masks) {
    if (!check_mask(mask, error)) {
      report_line(role_prefix + error);
      return standin_usage;
    }
  }
  std::vector<unsigned char> bytes;
  formats::arj_walk walk;
  if (!screen_arj(archive_host, shown, bytes, walk, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  // No mask takes every member, as arj does.
  std::vector<std::string> masks = dos_masks.empty() ? std::vector<std::string>{"*.*"} : dos_masks;
  std::vector<size_t> selected;
  for (size_t i = 0; i < walk.entries.size(); ++i) {
    const formats::arj_entry& e = walk.entries[i];
    if (e.is_file() && member_must_be_scanned({e.name, e.entry_name()}, masks)) selected.push_back(i);
  }
  if (selected.empty()) return standin_nothing_matched;

  extraction_state state;
  state.all.started = state.all.exited = true;
  state.all.exit_code = 0;
  state.landed.assign(walk.entries.size(), false);
  std::string parts;
  bool ok = make_private_folder(work_host, parts, state.error);
  if (ok) {
    for (const std::vector<size_t>& run : split_into_runs(walk, selected)) {
      if (!extract_run(bytes, work_host, parts + "/PART.ARJ", walk, run, state)) {
        ok = false;
        break;
      }
    }
  }
  std::string remove_error;
  if (!parts.empty() && !remove_host_tree(parts, remove_error)) {
    if (ok) state.error = remove_error;
    ok = false;
  }
  bool arj_passed = state.all.exit_code == 0;
  if (!ok || !arj_passed) report_output(state.output);
  if (!state.error.empty()) report_line(role_prefix + state.error);
  int result = judge_extraction(state.all, work_host, role_prefix, shown, "arj");
  if (!ok) return standin_failed;
  // A selected member arj did not write would go unscanned.
  for (size_t index : selected) {
    if (state.landed[index]) continue;
    report_line(role_prefix + escape_upload_text(walk.entries[index].name) + " in " + shown +
                " could not be extracted");
    result = standin_failed;
  }
  if (result == standin_ok && !arj_passed) {
    report_line(role_prefix + shown + " could not be extracted (arj exit code " + std::to_string(state.all.exit_code) +
                ")");
    result = standin_failed;
  }
  return result;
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
      return failed(shown_name + " holds a member whose name has a control character: " + escape_upload_text(e.name));
  std::string fault = listing_fault(archive_host, walk);
  if (!fault.empty()) return failed(shown_name + ": " + fault);

  child_spec job;
  job.argv = {"arj", "t", "-+", "-i", "-ja1", bare_tool_name(archive_host)};
  job.cwd = path_folder(archive_host);
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  report_test_output(r.out, walk.archive_comment);
  if (!child_passed(r)) {
    if (r.started && r.exited) return failed(shown_name + " failed its test (arj exit code " + std::to_string(r.exit_code) + ")");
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
  child_spec job;
  job.argv = {"arj", "c", "-+", "-i", "-y", "-ja1", copy, "-z" + comment_file};
  job.cwd = path_folder(archive_host);
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  if (!child_passed(r)) {
    report_output(r.out);
    return give_up("arj could not write the comment");
  }
  job.argv = {"arj", "t", "-+", "-i", "-ja1", copy};
  r = run_child(job);
  if (!child_passed(r)) {
    report_output(r.out);
    return give_up("the re-commented copy did not test intact");
  }
  std::vector<unsigned char> written;
  formats::arj_walk after;
  if (!read_whole_file(copy, written, error) || !formats::walk_arj_headers(written, shown, after, error))
    return give_up("the re-commented copy cannot be read back");
  if (after.archive_comment != std::string(comment.begin(), comment.end()))
    return give_up("the new comment did not read back unchanged");
  unlink(comment_file.c_str());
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
