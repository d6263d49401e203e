#include "tools/standin/member_extraction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/host_path.h"
#include "tools/standin/ascii_text.h"
#include "tools/standin/decoded_sizes.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/roles.h"
#include "tools/standin/tool_run.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/whole_files.h"
#include "tools/standin/work_placement.h"
#include "tools/standin/work_sanitiser.h"

namespace standin {

namespace {

// A piece is either literal bytes or, when the literal is empty, a range of the upload. The range
// is copied through the caller's block, so memory use does not grow with the member.
bool write_piece(int fd, const formats::archive_bytes& upload, const part_piece& piece,
                 std::vector<unsigned char>& block) {
  if (!piece.literal.empty()) return write_all_bytes(fd, piece.literal.data(), piece.literal.size());
  uint64_t from = piece.offset, end = piece.offset + piece.length;
  while (from < end) {
    // With a block of 65536 bytes, a piece of 150000 goes out as 65536, 65536 and 18928.
    size_t want = static_cast<size_t>(end - from < block.size() ? end - from : block.size());
    size_t got = formats::read_archive_bytes(upload, from, block.data(), want);
    // A short read is a failure, since the part archive would otherwise lack bytes that its
    // headers count.
    if (got != want || !write_all_bytes(fd, block.data(), got)) return false;
    from += got;
  }
  return true;
}

// What the runs of the tool came to together, and what landed.
struct extraction_state {
  host_child_result all;
  std::string output;        // held back until the extraction is judged
  std::string error;         // why a member could not be placed
  std::vector<bool> landed;  // by position in selected
  bool sizes_wrong = false;  // a run wrote past its bounds, or a member landed with another size
};

// The first member of a name goes into run 0, the second into run 1 and so on, so no run holds a
// name twice. Keys a, b, a give the runs {0, 1} and {2}.
std::vector<std::vector<size_t>> split_into_runs(const std::vector<extraction_member>& selected) {
  std::vector<std::vector<size_t>> runs;
  std::map<std::string, size_t> seen;
  for (size_t at = 0; at < selected.size(); ++at) {
    size_t run = seen[selected[at].written_key]++;
    // Adding one run is enough, because the count for a key rises by one at a time and so is at
    // most one past the end.
    if (run == runs.size()) runs.emplace_back();
    runs[run].push_back(at);
  }
  return runs;
}

// One run: its part archive into a fresh private folder, then each file the
// tool wrote into the work directory under its own name.
bool extract_run(const member_extraction& job, const std::string& part, const std::vector<size_t>& run,
                 extraction_state& state) {
  unlink(part.c_str());
  std::vector<part_piece> pieces = job.part_head;
  for (size_t at : run) pieces.insert(pieces.end(), job.selected[at].pieces.begin(), job.selected[at].pieces.end());
  pieces.insert(pieces.end(), job.part_tail.begin(), job.part_tail.end());
  if (!write_part_archive(*job.upload, pieces, part, "a part archive", state.error)) return false;
  std::string folder;
  if (!make_private_folder(job.work_host, folder, state.error)) return false;
  host_child_job tool;
  // Absolute paths, never options.
  tool.argv = job.tool_words;
  tool.argv.push_back(part);
  if (job.folder_after_part) tool.argv.push_back(folder + "/");
  tool.cwd = folder;
  declared_sizes sizes;
  for (size_t at : run) declare_member(sizes, job.selected[at].declared_size);
  bound_decoding(tool, sizes, folder);
  host_child_result r = run_tool_child(tool);
  if (job.output_only_on_failure)
    state.output += r.out;
  else
    report_output(r.out);
  if (!r.started) state.all.started = false;
  if (r.timed_out) state.all.timed_out = true;
  if (!host_child_passed(r) && r.exited) state.all.exit_code = r.exit_code;
  // A tool that did not end by itself (a signal) may have left a member
  // cut short, which would be scanned as if whole.
  if (r.started && !r.exited && !r.timed_out) {
    state.all.exited = false;
    state.all.signal = r.signal;
  }
  if (report_wrote_too_much(r, sizes, job.role_prefix, job.shown_name, job.tool_name)) state.sizes_wrong = true;
  // A run the tool itself gave up (a full disk, damaged data) leaves its
  // own reason, and the test fails such an archive.
  const bool judge_sizes = host_child_passed(r);
  std::vector<placed_file> placed;
  bool ok = place_extracted_files(folder, job.work_host, placed, state.error);
  for (const placed_file& file : placed) {
    const extraction_member* source = nullptr;
    std::string key = to_lower_ascii(member_base_name(file.written_path));
    for (size_t at : run) {
      if (job.selected[at].written_key == key && !state.landed[at]) {
        source = &job.selected[at];
        state.landed[at] = true;
        break;
      }
    }
    report_scanned_as(job.role_prefix, source != nullptr ? source->stored_name : file.written_path, file.work_name);
    if (judge_sizes && source != nullptr &&
        !check_written_size(job.role_prefix, job.shown_name, source->stored_name, job.work_host + "/" + file.work_name,
                            source->declared_size))
      state.sizes_wrong = true;
  }
  // No later run starts once one decoded more, or less, than declared.
  return ok && r.started && !r.timed_out && !state.sizes_wrong;
}

}  // namespace

bool write_part_archive(const formats::archive_bytes& upload, const std::vector<part_piece>& pieces,
                        const std::string& part, const std::string& what, std::string& error) {
  // O_EXCL makes the call fail if the name exists, and mode 0600 keeps the file to its owner.
  int fd = open_host_file(part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = what + " cannot be made in the work directory: " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  std::vector<unsigned char> block(1 << 16);
  for (const part_piece& piece : pieces) {
    ok = write_piece(fd, upload, piece, block);
    if (!ok) break;
  }
  // Saved before close, which may set errno itself.
  int err = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) error = what + " cannot be written in the work directory: " + std::strerror(err ? err : EIO);
  return ok;
}

int extract_member_runs(const member_extraction& job) {
  if (job.selected.empty()) return standin_nothing_matched;
  extraction_state state;
  state.all.started = state.all.exited = true;
  state.all.exit_code = 0;
  state.landed.assign(job.selected.size(), false);
  std::string parts;
  bool ok = make_private_folder(job.work_host, parts, state.error);
  if (ok) {
    for (const std::vector<size_t>& run : split_into_runs(job.selected)) {
      if (!extract_run(job, parts + "/" + job.part_name, run, state)) {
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
  bool tool_passed = state.all.exit_code == 0;
  if (job.output_only_on_failure && (!ok || !tool_passed)) report_output(state.output);
  if (!state.error.empty()) report_line(job.role_prefix + state.error);
  int result = judge_extraction(state.all, job.work_host, job.role_prefix, job.shown_name, job.tool_name);
  if (!ok || state.sizes_wrong) return standin_failed;
  // A selected member the tool did not write would go unscanned. (One
  // whose data is damaged is still written, for SCAN; the test fails the
  // archive.)
  for (size_t at = 0; at < job.selected.size(); ++at) {
    if (state.landed[at]) continue;
    report_line(job.role_prefix + job.shown_name +
                ": a member could not be extracted: " + shortened_upload_text(job.selected[at].stored_name));
    result = standin_failed;
  }
  if (job.output_only_on_failure && result == standin_ok && !tool_passed) {
    report_line(job.role_prefix + job.shown_name + " could not be extracted (" + job.tool_name + " exit code " +
                std::to_string(state.all.exit_code) + ")");
    result = standin_failed;
  }
  return result;
}

int judge_extraction(const host_child_result& r, const std::string& work_host, const std::string& role_prefix,
                     const std::string& shown_name, const std::string& tool_name) {
  int files = 0;
  std::string error;
  bool clean = sanitise_work_dir(work_host, files, error);
  if (!clean) report_line(role_prefix + error);
  if (!r.started || r.timed_out || !clean) return standin_failed;
  // Ended by a signal, the tool may have left members cut short or not
  // written at all: nothing it wrote can clear the archive.
  if (!r.exited) {
    report_line(role_prefix + shown_name + " could not be extracted (" + tool_name + " ended by signal " +
                std::to_string(r.signal) + ")");
    return standin_failed;
  }
  if (files > 0) return standin_ok;
  if (host_child_passed(r)) return standin_nothing_matched;
  report_line(role_prefix + shown_name + " could not be extracted (" + tool_name + " exit code " +
              std::to_string(r.exit_code) + ")");
  return standin_failed;
}

void report_scanned_as(const std::string& role_prefix, const std::string& stored_name, const std::string& work_name) {
  // A plain change to capitals is not reported: "a.exe" as "A.EXE" gives no line, any other new
  // name does.
  if (work_name != to_upper_ascii(member_base_name(stored_name)))
    report_line(role_prefix + escape_upload_text(stored_name) + " is scanned as " + work_name);
}

}  // namespace standin
