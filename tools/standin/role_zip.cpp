// PKUNZIP (extraction and test) and PKZIP (re-comment) on top of Info-ZIP.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "formats/zip_directory.h"
#include "formats/zip_member_data.h"
#include "platform/end_journal.h"
#include "platform/host_path.h"
#include "tools/standin/archive_files.h"
#include "tools/standin/archive_kind.h"
#include "tools/standin/decoded_sizes.h"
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
#include "tools/standin/work_placement.h"
#include "tools/standin/work_sanitiser.h"
#include "tools/standin/zip_selection.h"
#include "tools/standin/zip_stream_list.h"
#include "tools/standin/zip_test_report.h"

namespace standin {

namespace {

const char extract_prefix[] = "PKUNZIP: ";
// The chosen members' zip lies beside the private folder, under its hidden
// name with this ending, so unzip writes into the folder itself: a member
// of that name cannot land over the zip being read, and the folder needs
// no folder of its own for the output (a folder made and removed costs more
// than the few bytes of a file that never reaches the disk).
const char round_archive_ending[] = ".zip";

// unzip's codes that still mean "the extraction ran": 1 for warnings such as
// a stripped "../".
bool unzip_ran(const host_child_result& r) { return r.started && r.exited && (r.exit_code == 0 || r.exit_code == 1); }

bool starts_as_volume(const std::string& host) {
  int fd = open_host_file(host, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[4];
  ssize_t n = pread(fd, head, sizeof head, 0);
  close(fd);
  return n == static_cast<ssize_t>(sizeof head) && formats::is_zip_volume_marker(head, sizeof head);
}

// The checks every zip goes through before a tool sees it: the content, the
// whole structure (every byte in exactly one header or entry), encryption
// and the limits; for a test, no link and no name that climbs out.
bool screen_zip(const std::string& host, const std::string& shown, formats::zip_directory& dir, std::string& reason,
                bool names_must_stay = false) {
  standin_limits limits;
  // Bytes before the first member (a self-extractor's stub) hide the
  // signature the content check looks for; once the walk finds an end
  // record, it says which bytes belong to no entry.
  std::string kind_reason;
  if (!begin_screening_walk_first(host, kind_zip, shown, limits, kind_reason, reason)) return false;
  // A split set's first volume begins with its own marker, not a header.
  if (starts_as_volume(host)) return read_zip_directory(host, shown, dir, reason);
  std::string walk_reason;
  bool whole = read_zip_directory(host, shown, dir, walk_reason);
  if (!kind_reason.empty() && !dir.end_record_found) {
    reason = kind_reason;
    return false;
  }
  return finish_screening(walked_zip(dir, whole, walk_reason, kind_reason, names_must_stay), limits, shown, reason);
}

// The member a file unzip wrote in a round belongs to: the one of the round
// whose name (any of them) leads to the same path.
const formats::zip_member* member_written_as(const formats::zip_directory& dir, const std::vector<size_t>& round,
                                             const std::string& written) {
  if (round.size() == 1) return &dir.members[round[0]];
  std::string key = zip_path_key(written);
  for (size_t index : round)
    for (const std::string& name : dir.members[index].all_names())
      if (!key.empty() && zip_path_key(name) == key) return &dir.members[index];
  return nullptr;
}

// One round: the chosen members copied byte for byte into a zip of their
// own beside a private folder (unless they are all the archive holds), unzip
// without member arguments (so its masks and patterns decide nothing) into
// that folder, and every file it wrote moved into the work directory under
// a free 8.3 name. False when unzip failed or fewer files landed than
// members went in.
bool extract_round(const std::string& host, const formats::zip_directory& dir, const std::vector<size_t>& round,
                   const std::string& work, const std::string& shown) {
  std::string folder, error;
  if (!make_private_folder(work, folder, error)) {
    report_line(extract_prefix + error);
    return false;
  }
  size_t with_data = 0;
  bool any_link = false;
  for (const formats::zip_member& m : dir.members) {
    if (!m.is_folder) ++with_data;
    any_link = any_link || m.is_link;
  }
  bool whole = !any_link && round.size() == with_data;
  // The name comes with the folder's, made fresh now; whatever already had
  // it is not ours to remove.
  std::string copy = folder + round_archive_ending;
  struct stat taken;
  bool copy_ours = !whole && lstat(copy.c_str(), &taken) != 0 && errno == ENOENT;
  if (!whole && !copy_ours) error = "the name of its member archive is taken in the work directory";
  bool ok = whole || (copy_ours && write_zip_subset(host, dir, round, copy, error));
  host_child_result r;
  declared_sizes sizes;
  for (size_t index : round) declare_member(sizes, dir.members[index].original);
  if (ok) {
    host_child_job job;
    job.argv = {"unzip", "-o", "-qq", "-P", "", whole ? host : copy, "-d", folder};
    job.cwd = folder;
    bound_decoding(job, sizes, folder);
    r = run_tool_child(job);
    for (const std::string& line : output_lines(r.out)) report_line(line);
  } else {
    report_line(extract_prefix + shown + " could not be extracted: " + error);
  }
  // Never placed as if it were a member.
  if (copy_ours) unlink(copy.c_str());
  std::vector<placed_file> placed;
  bool placed_all = place_extracted_files(folder, work, placed, error);
  if (!placed_all) report_line(extract_prefix + error);
  bool sizes_right = !report_wrote_too_much(r, sizes, extract_prefix, shown, "unzip");
  // A run unzip itself gave up (a full disk) leaves its own reason.
  const bool judge_sizes = sizes_right && unzip_ran(r);
  for (const placed_file& f : placed) {
    const formats::zip_member* m = member_written_as(dir, round, f.written_path);
    std::string stored = m != nullptr ? m->name : f.written_path;
    report_scanned_as(extract_prefix, stored, f.work_name);
    if (judge_sizes && m != nullptr &&
        !check_written_size(extract_prefix, shown, m->name, work + "/" + f.work_name, m->original))
      sizes_right = false;
  }
  if (!ok || !placed_all || !sizes_right) return false;
  if (!unzip_ran(r)) {
    if (r.started && !r.timed_out)
      report_line(extract_prefix + shown + " could not be extracted (unzip exit code " + std::to_string(r.exit_code) +
                  ")");
    return false;
  }
  // Never fewer files than members: one that did not land was not scanned.
  if (placed.size() != round.size()) {
    report_line(extract_prefix + std::to_string(round.size() - std::min(round.size(), placed.size())) + " of " +
                std::to_string(round.size()) + " members of " + shown + " did not land in the work directory");
    return false;
  }
  return true;
}

bool read_comment(const std::string& host, const formats::zip_directory& dir, std::string& comment) {
  comment.assign(dir.comment_length, '\0');
  if (dir.comment_length == 0) return true;
  int fd = open_host_file(host, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = pread(fd, comment.data(), comment.size(), static_cast<off_t>(dir.end_record_offset + 22));
  close(fd);
  return n == static_cast<ssize_t>(comment.size());
}

// The archive's comment, each member's comment and its extra fields that
// nobody reads: bytes of the upload that go out with it and that no
// unpacker writes as a file.
std::vector<uploader_text> zip_uploader_texts(const std::string& host, const formats::zip_directory& dir) {
  std::vector<uploader_text> texts;
  std::string comment;
  if (read_comment(host, dir, comment)) texts.push_back({"the archive's comment", comment});
  for (const formats::zip_member& m : dir.members) {
    std::string whose = m.name.empty() ? std::string("a member without a name") : shortened_upload_text(m.name);
    texts.push_back({"the comment of " + whose, m.comment});
    for (const std::string& extra : m.unread_extras) texts.push_back({"an extra field of " + whose, extra});
  }
  return texts;
}

int zip_extract(const std::string& dos_archive, const std::vector<std::string>& dos_masks,
                const std::string& dos_work) {
  std::string host, work, error;
  if (!dos_to_host(dos_archive, true, host, error) || !dos_dir_to_host(dos_work, work, error)) {
    report_line(extract_prefix + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  formats::zip_directory dir;
  if (!screen_zip(host, shown, dir, error)) {
    report_line(extract_prefix + error);
    return standin_failed;
  }
  std::vector<std::string> masks = dos_masks;
  if (masks.empty()) masks.push_back("*.*");
  if (!check_masks(masks, error)) {
    report_line(extract_prefix + error);
    return standin_usage;
  }
  std::vector<size_t> selected = select_zip_members(dir, masks);
  bool ran = true;
  for (const std::vector<size_t>& round : plan_zip_rounds(dir, selected)) {
    ran = extract_round(host, dir, round, work, shown);
    if (!ran) break;
  }
  int files = 0;
  bool clean = sanitise_work_dir(work, files, error);
  if (!clean) report_line(extract_prefix + error);
  if (!ran || !clean) return standin_failed;
  int texts = 0;
  if (!place_uploader_texts(zip_uploader_texts(host, dir), work, extract_prefix, texts, error)) {
    report_line(extract_prefix + error);
    return standin_failed;
  }
  return selected.empty() && texts == 0 ? standin_nothing_matched : standin_ok;
}

// The end record's first 20 bytes, up to its comment length.
bool read_end_record(const std::string& host, const formats::zip_directory& dir, std::string& record) {
  int fd = open_host_file(host, O_RDONLY);
  if (fd < 0) return false;
  ssize_t n = pread(fd, record.data(), record.size(), static_cast<off_t>(dir.end_record_offset));
  close(fd);
  return n == static_cast<ssize_t>(record.size());
}

// The comment's bytes, where the walk found them.

// Every member's data read to its last byte by its unpacker: bytes that
// none reads are where a member or an archive nobody scanned could hide.
bool member_data_consumed(const std::string& host, const std::string& shown, const formats::zip_directory& dir,
                          std::string& reason) {
  int fd = open_host_file(host, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    reason = shown + " cannot be read again";
    return false;
  }
  bool ok = formats::check_zip_member_data(formats::bytes_of_descriptor(fd, static_cast<uint64_t>(st.st_size)), shown,
                                           dir, reason);
  close(fd);
  return ok;
}

int fail_test(const std::string& shown, const std::string& reason) {
  report_line(reason);
  report_line(shown + " failed its test");
  return standin_failed;
}

int zip_test(const std::string& dos_archive) {
  std::string host, error;
  if (!dos_to_host(dos_archive, true, host, error)) {
    report_line("PKUNZIP: " + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  formats::zip_directory dir;
  if (!screen_zip(host, shown, dir, error, true)) return fail_test(shown, error);
  // Such a name would break the report's lines wherever a tool prints it.
  for (const formats::zip_member& m : dir.members)
    for (const std::string& name : m.all_names())
      if (has_control_characters(name))
        return fail_test(shown, shown + ": a member name holds control characters: " + shortened_upload_text(name));
  if (!member_data_consumed(host, shown, dir, error)) return fail_test(shown, error);
  std::string comment;
  if (!read_comment(host, dir, comment)) return fail_test(shown, shown + ": its comment cannot be read");
  std::string bare = bare_name_argument(shown);
  host_child_job job;
  job.argv = {"unzip", "-t", "-P", "", bare};
  job.cwd = path_folder(host);
  host_child_result r = run_tool_child(job);
  zip_test_report shaped = shape_zip_test_output(r.out, bare, dir, comment, host_child_passed(r));
  for (const std::string& line : shaped.lines) report_line(line);
  if (!host_child_passed(r)) {
    if (r.started && r.exited)
      report_line(shown + " failed its test (unzip exit code " + std::to_string(r.exit_code) + ")");
    else
      report_line(shown + " failed its test");
    return standin_failed;
  }
  if (!shaped.listed_every_member)
    return fail_test(shown, shown + ": unzip's test did not list the members its central directory holds");
  // unzip's test checks each member's CRC, never its decoded length. The
  // member data check decoded every stored and deflated member already,
  // each to its exact size; only other methods (bzip2, implode...) are
  // decoded once more, by unzip, and counted.
  bool other_methods = false;
  for (const formats::zip_member& m : dir.members) other_methods = other_methods || (m.method != 0 && m.method != 8);
  if (other_methods) {
    host_child_job decode = job;
    decode.argv = {"unzip", "-p", "-P", "", bare};
    std::string wrong_size = decoded_stream_fault(decode, dir.total_original, shown, "unzip");
    if (!wrong_size.empty()) return fail_test(shown, wrong_size);
  }
  // The second reader, once unzip's test has passed.
  std::vector<std::string> listed;
  std::vector<int64_t> positions;
  if (!list_zip_as_stream(host, shown, listed, positions, error)) return fail_test(shown, error);
  if (!stream_listing_agrees(dir, listed, positions, shown, error)) return fail_test(shown, error);
  return standin_ok;
}

// The walk of the file as it would read with new_end from the end record
// on: the same members, directory and end record, and the comment.
bool new_end_reads_back(const std::string& host, const std::string& shown, const formats::zip_directory& dir,
                        const std::string& new_end, const std::vector<unsigned char>& comment) {
  int fd = open_host_file(host, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= dir.end_record_offset;
  formats::zip_directory after;
  std::string reason;
  if (ok) {
    formats::archive_bytes view =
        formats::with_new_end(formats::bytes_of_descriptor(fd, static_cast<uint64_t>(st.st_size)),
                              dir.end_record_offset, new_end.data(), new_end.size());
    ok = formats::read_zip_directory_view(view, shown, after, reason);
    std::string read_back(after.comment_length, '\0');
    ok = ok && after.central_offset == dir.central_offset && after.end_record_offset == dir.end_record_offset &&
         after.entries == dir.entries && after.names == dir.names &&
         formats::read_archive_bytes(view, after.end_record_offset + 22, read_back.data(), read_back.size()) ==
             read_back.size() &&
         read_back == std::string(comment.begin(), comment.end());
  }
  close(fd);
  return ok;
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
  formats::zip_directory dir;
  if (!screen_zip(host, shown, dir, error)) {
    report_line("PKZIP: " + error + "; its comment was not replaced");
    return standin_failed;
  }
  if (comment.size() > 65535) {
    report_line("PKZIP: the comment holds " + std::to_string(comment.size()) +
                " bytes, more than a zip comment can; the comment of " + shown + " was not replaced");
    return standin_failed;
  }
  // A zip's comment is its last bytes, after the end record: only they
  // change, so the upload is neither copied nor held in memory.
  std::string new_end(20, '\0');
  if (!read_end_record(host, dir, new_end)) {
    report_line("PKZIP: the end record of " + shown + " cannot be read; its comment was not replaced");
    return standin_failed;
  }
  new_end.push_back(static_cast<char>(comment.size() & 0xFF));
  new_end.push_back(static_cast<char>(comment.size() >> 8));
  new_end.append(comment.begin(), comment.end());
  // Nothing before the end record changes, so the new archive is sound when
  // its walk, over the file with the new end in place of the old, finds the
  // same members and directory where they were and the comment reads back:
  // the members need no second test.
  if (!new_end_reads_back(host, shown, dir, new_end, comment)) {
    report_line("PKZIP: the new comment did not read back unchanged; the comment of " + shown + " was not replaced");
    return standin_failed;
  }
  // The screener's own upload is left alone and the new end offered to its
  // move; anyone else's file is rewritten in place (end_journal.h).
  if (!replace_end(host, dir.end_record_offset, new_end, error)) {
    report_line("PKZIP: " + error + "; the comment of " + shown + " was not replaced");
    return standin_failed;
  }
  return standin_ok;
}

// The screener's own switches; every other word is a file name or a mask,
// even one that begins with "-" or "/" (an upload may be named "-T.ZIP").
bool is_switch(const char* arg, char letter) {
  return (arg[0] == '-' || arg[0] == '/') && (arg[1] == letter || arg[1] == letter - 32) && arg[2] == '\0';
}

}  // namespace

// The screener's tails: "-t C:\TARGET\NAME" for the test, and
// "NAME MASK... WORKDIR" for the extraction.
int run_pkunzip_role(int argc, char** argv) {
  if (argc >= 2 && is_switch(argv[1], 't')) {
    if (argc != 3) {
      report_line("PKUNZIP: usage: pkunzip -t ARCHIVE");
      return standin_usage;
    }
    return zip_test(argv[2]);
  }
  if (argc < 3) {
    report_line("PKUNZIP: usage: pkunzip ARCHIVE [MASK...] WORKDIR");
    return standin_usage;
  }
  std::vector<std::string> masks(argv + 2, argv + argc - 1);
  return zip_extract(argv[1], masks, argv[argc - 1]);
}

// The screener's tail: "-z C:\TARGET\NAME", the comment on standard input.
int run_pkzip_role(int argc, char** argv) {
  if (argc != 3 || !is_switch(argv[1], 'z')) {
    report_line("PKZIP: only the re-comment is served: pkzip -z ARCHIVE < COMMENT");
    return standin_usage;
  }
  return zip_recomment(argv[2]);
}

}  // namespace standin
