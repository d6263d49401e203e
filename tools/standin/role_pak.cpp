// PAK for .arc, .pak and .sdn: extraction "e ARCHIVE WORKDIR\ MASK...",
// test "t ARCHIVE" (both on top of nomarch and our own header walk) and
// re-comment "h ARCHIVE" with "@" and a comment file's path on standard
// input, written as PAK's comment trailer since no Linux tool writes one.
// An .sdn that really holds an ARJ archive is served as ARJ.
//
// nomarch lower-cases names and writes every member into its current
// directory, so two members of one name (or case twins) would replace each
// other before SCAN, and a name it cuts short (at a 0x80 byte) may not be
// written at all. So nomarch gets an archive of our own making: the
// selected members only, each header and its data copied byte for byte but
// for the name, which becomes the member's number. It extracts that into a
// private folder; each file then moves into a folder of its own under the
// name nomarch would have given it, and from there into the work directory
// under a free 8.3 name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/arc_headers.h"
#include "formats/lha_headers.h"
#include "platform/end_journal.h"
#include "platform/host_path.h"
#include "tools/standin/archive_files.h"
#include "tools/standin/archive_kind.h"
#include "tools/standin/ascii_text.h"
#include "tools/standin/decoded_sizes.h"
#include "tools/standin/dos_masks.h"
#include "tools/standin/dos_paths.h"
#include "tools/standin/member_extraction.h"
#include "tools/standin/pak_nomarch.h"
#include "tools/standin/pak_screening.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/roles.h"
#include "tools/standin/standard_input.h"
#include "tools/standin/standin_settings.h"
#include "tools/standin/tool_run.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/uploader_text_files.h"
#include "tools/standin/whole_files.h"
#include "tools/standin/work_placement.h"
#include "tools/standin/work_sanitiser.h"

namespace standin {

namespace {

const char* const role_prefix = "PAK: ";

// The name a member gets in our own archive, and so the file nomarch
// writes for it: its number, which no other member's name can equal.
std::string numbered_name(size_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "f%09zu", index);
  return name;
}
std::string numbered_folder(size_t index) { return numbered_name(index).substr(1); }

// The name a member's file takes in its own folder: nomarch's, unless that
// names no file.
std::string folder_file_name(const std::string& stored) {
  std::string name = nomarch_written_name(stored);
  return name.empty() || name == "." || name == ".." ? std::string("member") : name;
}

// Writes an archive of the given members, each header and its data copied
// from the upload with the name field set to numbered_name, closed by the
// end marker. False with error.
bool write_numbered_archive(const std::string& upload, const formats::arc_verdict& verdict,
                            const std::vector<size_t>& members, const std::string& part, std::string& error) {
  formats::archive_bytes bytes;
  if (!open_archive_bytes(upload, bytes, error)) return false;
  std::vector<part_piece> pieces;
  bool readable = true;
  for (size_t index : members) {
    const formats::arc_member& m = verdict.members[index];
    // The 13-byte name field follows the mark and the method byte.
    part_piece lead{0, 0, std::vector<unsigned char>(15)};
    readable = readable && formats::read_archive_bytes(bytes, m.header_offset, lead.literal.data(), 2) == 2;
    std::string name = numbered_name(index);
    std::memcpy(lead.literal.data() + 2, name.data(), name.size());
    pieces.push_back(lead);
    pieces.push_back({m.header_offset + 15, formats::arc_member_span(m) - 15, {}});
  }
  pieces.push_back({0, 0, {0x1A, 0x00}});  // the end marker
  bool ok = readable ? write_part_archive(bytes, pieces, part, "an extraction archive", error) : false;
  if (!readable)
    error = "an extraction archive cannot be written in the work directory: " + std::string(std::strerror(EIO));
  close_archive_bytes(bytes);
  return ok;
}

// nomarch's lines, each about a numbered name, about the member instead.
void report_numbered_output(const std::string& captured, const formats::arc_verdict& verdict) {
  for (std::string line : output_lines(captured)) {
    size_t index = 0;
    bool numbered = line.size() >= 10 && line[0] == 'f';
    for (size_t i = 1; numbered && i < 10; ++i) {
      numbered = line[i] >= '0' && line[i] <= '9';
      index = index * 10 + static_cast<size_t>(line[i] - '0');
    }
    if (numbered && index < verdict.members.size())
      line = escape_upload_text(verdict.members[index].name) + line.substr(10);
    report_line(line);
  }
}

// Moves each numbered file nomarch wrote in folder into a folder of its own
// there, under folder_file_name. A member nomarch did not write is left out.
bool name_the_files(const std::string& folder, const formats::arc_verdict& verdict, const std::vector<size_t>& members,
                    std::string& error) {
  int fd = open_host_file(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "the extraction folder cannot be opened: " + std::string(std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (size_t index : members) {
    std::string written = numbered_name(index), own = numbered_folder(index);
    struct stat st;
    if (fstatat(fd, written.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string target = own + "/" + folder_file_name(verdict.members[index].name);
    if (mkdirat(fd, own.c_str(), 0700) != 0 || renameat(fd, written.c_str(), fd, target.c_str()) != 0) {
      error = "an extracted member cannot be named: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

// The remarks after the end marker and an older comment block: bytes of
// the upload that nomarch never reads and no unpacker writes as a file.
std::vector<uploader_text> arc_uploader_texts(const std::string& host, const formats::arc_verdict& verdict) {
  std::vector<uploader_text> texts;
  for (const formats::pak_record& record : verdict.records) {
    if (record.type != 1) continue;
    std::string whose = record.member == 0 || static_cast<size_t>(record.member) > verdict.members.size()
                            ? std::string("the archive's remark")
                            : "the remark of " + shortened_upload_text(verdict.members[record.member - 1].name);
    texts.push_back({whose, record.bytes});
  }
  if (verdict.has_old_comment_block) {
    std::vector<unsigned char> whole;
    std::string error;
    if (read_whole_file(host, whole, error) && whole.size() > verdict.end_marker + 2)
      texts.push_back(
          {"the comment block", std::string(whole.begin() + static_cast<long>(verdict.end_marker + 2), whole.end())});
  }
  return texts;
}

int pak_extract(const std::string& dos_archive, const std::string& dos_work, const std::vector<std::string>& masks) {
  std::string host, work, error;
  if (!dos_to_host(dos_archive, true, host, error) || !dos_dir_to_host(dos_work, work, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  if (!check_masks(masks, error)) {
    report_line(role_prefix + error);
    return standin_usage;
  }
  if (is_sdn_holding_arj(host)) return arj_extract(host, work, masks.empty() ? std::vector<std::string>{"*.*"} : masks);
  std::string shown = path_base_name(host);
  formats::arc_verdict verdict;
  if (!screen_arc(host, shown, true, verdict, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  // PAK without a mask extracts every member.
  std::vector<std::string> dos_masks = masks.empty() ? std::vector<std::string>{"*.*"} : masks;
  std::vector<size_t> selected;
  for (size_t i = 0; i < verdict.members.size(); ++i)
    if (member_must_be_scanned(member_names(verdict, i), dos_masks)) selected.push_back(i);

  host_child_result r;
  r.started = r.exited = true;
  r.exit_code = 0;
  std::vector<placed_file> placed;
  std::string sources, folder;
  bool ok = true;
  if (!selected.empty()) {
    ok = make_private_folder(work, sources, error) && make_private_folder(work, folder, error);
    std::string part = sources + "/PART.ARC";
    ok = ok && write_numbered_archive(host, verdict, selected, part, error);
    if (ok) {
      host_child_job job;
      job.argv = {"nomarch", part};  // an absolute path: never an option
      job.cwd = folder;
      declared_sizes sizes;
      for (size_t index : selected) declare_member(sizes, verdict.members[index].original_size);
      bound_decoding(job, sizes, folder);
      r = run_tool_child(job);
      report_numbered_output(r.out, verdict);
      ok = !report_wrote_too_much(r, sizes, role_prefix, shown, "nomarch") &&
           name_the_files(folder, verdict, selected, error);
    }
    if (ok) {
      ok = place_extracted_files(folder, work, placed, error);
      folder.clear();  // the placement removes it, whatever the outcome
    }
  }
  for (const std::string& leftover : {sources, folder}) {
    std::string remove_error;
    if (!leftover.empty() && !remove_host_tree(leftover, remove_error) && ok) {
      error = remove_error;
      ok = false;
    }
  }
  if (!ok && !error.empty()) report_line(role_prefix + error);

  // Each placed file is "NUMBER/name": the number says whose it is.
  std::vector<bool> landed(verdict.members.size(), false);
  for (const placed_file& file : placed) {
    const std::string& path = file.written_path;
    size_t cut = path.find('/');
    size_t index = verdict.members.size();
    if (cut == numbered_folder(0).size() && path.find_first_not_of("0123456789") == cut)
      index = static_cast<size_t>(std::strtoull(path.substr(0, cut).c_str(), nullptr, 10));
    std::string stored = path;
    if (index < verdict.members.size()) {
      // A file cut short (a full disk, data that decodes to less) was not
      // scanned whole.
      struct stat st;
      landed[index] = stat((work + "/" + file.work_name).c_str(), &st) == 0 &&
                      static_cast<uint64_t>(st.st_size) == verdict.members[index].original_size;
      stored = verdict.members[index].name;
    }
    report_scanned_as(role_prefix, stored, file.work_name);
  }
  if (verdict.pak_method) report_line(role_prefix + verdict.reason);
  int texts = 0;
  if (ok && !place_uploader_texts(arc_uploader_texts(host, verdict), work, role_prefix, texts, error)) {
    report_line(role_prefix + error);
    ok = false;
  }
  int result = judge_extraction(r, work, role_prefix, shown, "nomarch");
  if (!ok) return standin_failed;
  // A member nomarch can decode but did not write whole would go unscanned.
  for (size_t index : selected) {
    const formats::arc_member& m = verdict.members[index];
    if (landed[index] || m.method == 10 || m.method == 11) continue;
    report_line(role_prefix + escape_upload_text(m.name) + " in " + shown + " could not be extracted whole");
    result = standin_failed;
  }
  return result;
}

int pak_test(const std::string& dos_archive) {
  std::string host, error;
  if (!dos_to_host(dos_archive, true, host, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  if (is_sdn_holding_arj(host)) return arj_test(host, shown);
  auto failed = [&](const std::string& why) {
    if (!why.empty()) report_line(why);
    report_line(shown + " failed its test");
    return standin_failed;
  };
  formats::arc_verdict verdict;
  if (!screen_arc(host, shown, true, verdict, error)) return failed(error);
  // Checked before any tool runs, so no raw line about such a name is copied.
  std::string name;
  if (control_character_name(verdict, name))
    return failed(shown + " holds a member name with a control character: " + shortened_upload_text(name));
  bool tool_ok = nomarch_tests_intact(host, true);
  if (verdict.pak_method) return failed(verdict.reason);
  if (!tool_ok) return failed(std::string());
  // nomarch stops each member at its declared size and tests only that
  // much (its CRC-16 is easily matched); arc decodes each to its data's
  // end, and that is what another unpacker writes: every member must
  // decode to exactly what it declares.
  host_child_job decode;
  decode.argv = {"arc", "p", "./" + path_base_name(host)};
  decode.cwd = path_folder(host);
  std::string wrong_size = decoded_stream_fault(decode, verdict.total_original, shown, "arc", verdict.members.size());
  if (!wrong_size.empty()) return failed(wrong_size);
  std::string disagreement = nomarch_listing_fault(host, verdict);
  if (!disagreement.empty()) return failed(shown + ": " + disagreement);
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
  std::string comment = formats::pak_comment_text(std::string(file.begin(), file.end()));
  formats::arc_verdict verdict;
  if (!screen_arc(host, shown, false, verdict, error)) {
    report_line(role_prefix + error + "; its comment was not replaced");
    return standin_failed;
  }
  if (comment.size() > formats::pak_record_limit) {
    report_line(role_prefix + host + ": comment too long for a PAK record; the comment of " + shown +
                " was not replaced");
    return standin_failed;
  }
  // PAK's comment lives in the records after the end marker, so only they
  // change. Nothing before the end marker changes: the archive is sound
  // when its walk, over the file with the new end in place of the old, is
  // whole again and the comment reads back, with no second test of the
  // members.
  std::string new_end = formats::build_pak_trailer(verdict, comment);
  uint64_t at = verdict.end_marker + 2;
  formats::archive_bytes bytes;
  formats::arc_verdict after;
  if (open_archive_bytes(host, bytes, error) && bytes.size >= at) {
    after = formats::walk_arc_headers(formats::with_new_end(bytes, at, new_end.data(), new_end.size()));
  }
  close_archive_bytes(bytes);
  std::string back;
  bool read_back = comment.empty() ? !formats::read_pak_comment(after, back)
                                   : (formats::read_pak_comment(after, back) && back == comment);
  if (!after.intact || !read_back || after.members.size() != verdict.members.size() ||
      after.end_marker != verdict.end_marker) {
    report_line(std::string(role_prefix) + "the rewritten archive did not read back intact; the comment of " + shown +
                " was not replaced");
    return standin_failed;
  }
  // The screener's own upload is left alone and the new end offered to its
  // move; anyone else's file is rewritten in place (end_journal.h).
  if (!replace_end(host, at, new_end, error)) {
    report_line(role_prefix + error + "; the comment of " + shown + " was not replaced");
    return standin_failed;
  }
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

}  // namespace standin
