// LHA (extraction "e /o ARCHIVE WORKDIR\ *.*" and test "t /o /l ARCHIVE")
// on top of lhasa. lhasa's own test passes garbage and cut archives, so both
// commands walk the headers first; lhasa then checks the data.
//
// lhasa writes every member into one folder and lower-cases a name stored
// all in capitals, so a second member of one name, or a case twin (EVIL.EXE
// beside evil.exe), would replace the first before SCAN. Each run of lhasa
// therefore gets an archive of our own making that holds only members whose
// names differ, each header and its data copied byte for byte, closed by
// the end byte; it extracts into a private folder, and every file then moves
// into the work directory under a free 8.3 name of its own.
//
// The test holds an archive unless every byte of it belongs to one member
// that our walk, lhasa's listing and libarchive's stream reading all
// account for. Where libarchive refuses a form that lhasa reads (the -lhx-
// and PMarc methods, the OS-9/68k and Amiga quirks), it reads a copy in
// memory with just those fields rewritten (libarchive_readable_header).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/lha_headers.h"
#include "tools/standin/archive_files.h"
#include "tools/standin/archive_kind.h"
#include "tools/standin/ascii_text.h"
#include "tools/standin/dos_masks.h"
#include "tools/standin/dos_paths.h"
#include "tools/standin/lha_listing.h"
#include "tools/standin/member_extraction.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/roles.h"
#include "tools/standin/standin_settings.h"
#include "tools/standin/stream_listing.h"
#include "tools/standin/tool_run.h"
#include "tools/standin/upload_screening.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/uploader_text_files.h"

namespace standin {

namespace {

const char* const role_prefix = "LHA: ";

// The checks every .lzh goes through before lhasa sees it, the sequence
// every format shares: a symbolic link refuses it at extraction too, as
// lhasa would create it and then write later members through it.
bool screen_lzh(const std::string& host, const std::string& shown, formats::lha_verdict& verdict, std::string& reason) {
  standin_limits limits;
  if (!begin_screening(host, kind_lzh, shown, limits, reason)) return false;
  formats::archive_bytes bytes;
  if (!open_archive_bytes(host, bytes, reason)) {
    reason = shown + " cannot be read";
    return false;
  }
  verdict = formats::walk_lha_headers(bytes);
  uint64_t archive_size = bytes.size;
  close_archive_bytes(bytes);
  return finish_screening(walked_lzh(verdict, archive_size, shown), limits, shown, reason);
}

// ---------------------------------------------------------------- extraction

// Every name a member carries: as assembled from its headers, and the base
// header's own name field, which a level-1 filename header overrides.
std::vector<std::string> member_names(const formats::lha_member& m) { return {m.name, m.header_name}; }

// Where lhasa puts a member extracted without folders, compared without
// case (it lower-cases names stored in capitals).
std::string written_key(const std::string& name) { return to_lower_ascii(member_base_name(name)); }

// lhasa strips what it takes for a MacBinary header from a Mac OS member
// and writes only one fork: everything else in the member would go
// unscanned, though an unpacker elsewhere writes it all. Marked as made on
// MS-DOS, the member is written whole (its CRC covers all of it).
bool header_for_lhasa(const formats::lha_member& m, std::vector<unsigned char>& header) {
  if (m.os_id != 'm' || m.level == 0) return false;
  size_t at = m.level == 1 ? 24 + static_cast<size_t>(header[21]) : 23;
  if (at >= header.size()) return false;
  header[at] = 'M';
  formats::seal_lha_header(m.level, header,
                           m.crc_offset != 0 ? static_cast<size_t>(m.crc_offset - m.header_offset) : 0);
  return true;
}

// A member's pieces in a part archive: as uploaded, or with the header
// lhasa is to read instead. False when the header cannot be read again.
bool member_pieces(const formats::archive_bytes& bytes, const formats::lha_member& m, std::vector<part_piece>& pieces) {
  uint64_t end = m.data_offset + m.compressed_size;
  if (m.os_id == 'm') {
    std::vector<unsigned char> header(static_cast<size_t>(m.data_offset - m.header_offset));
    if (formats::read_archive_bytes(bytes, m.header_offset, header.data(), header.size()) != header.size())
      return false;
    if (header_for_lhasa(m, header)) {
      pieces = {{0, 0, header}, {m.data_offset, end - m.data_offset, {}}};
      return true;
    }
  }
  pieces = {{m.header_offset, end - m.header_offset, {}}};
  return true;
}

// The text in the members' headers that no unpacker writes as a file:
// name comments, comment and unknown extended headers, unread areas.
std::vector<uploader_text> lha_uploader_texts(const formats::lha_verdict& verdict) {
  std::vector<uploader_text> texts;
  for (const formats::lha_member& m : verdict.members) {
    std::string whose = m.name.empty() ? std::string("a member without a name") : escape_upload_text(m.name);
    for (const formats::lha_text& t : m.texts) texts.push_back({"the " + t.what + " of " + whose, t.bytes});
  }
  return texts;
}

int lha_extract(const std::string& dos_archive, const std::string& dos_work, const std::vector<std::string>& masks) {
  std::string host, work, error;
  if (!dos_to_host(dos_archive, true, host, error) || !dos_dir_to_host(dos_work, work, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  if (!check_masks(masks, error)) {
    report_line(role_prefix + error);
    return standin_usage;
  }
  std::string shown = path_base_name(host);
  formats::lha_verdict verdict;
  if (!screen_lzh(host, shown, verdict, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  // The screener asks for "*.*"; no mask at all takes every member too.
  std::vector<std::string> dos_masks = masks.empty() ? std::vector<std::string>{"*.*"} : masks;
  member_extraction job;
  formats::archive_bytes upload;
  bool readable = true;
  for (const formats::lha_member& m : verdict.members) {
    // A directory entry holds no data; lhasa would only make a folder.
    if (m.method == "-lhd-" || !member_must_be_scanned(member_names(m), dos_masks)) continue;
    if (upload.fd < 0 && upload.data == nullptr && !open_archive_bytes(host, upload, error)) {
      report_line(role_prefix + error);
      return standin_failed;
    }
    extraction_member chosen;
    chosen.stored_name = m.name;
    chosen.written_key = written_key(m.name);
    chosen.declared_size = m.original_size;
    readable = readable && member_pieces(upload, m, chosen.pieces);
    job.selected.push_back(chosen);
  }
  if (!readable) {
    close_archive_bytes(upload);
    report_line(std::string(role_prefix) +
                "a part archive cannot be written in the work directory: " + std::strerror(EIO));
    return standin_failed;
  }
  job.upload = &upload;
  job.work_host = work;
  job.shown_name = shown;
  job.role_prefix = role_prefix;
  job.tool_name = "lhasa";
  job.part_name = "PART.LZH";
  // e: extract, i: no directories, f: overwrite without asking, q2: silent.
  job.tool_words = {"lhasa", "eifq2"};
  job.part_tail.push_back({0, 0, {0x00}});  // the end byte
  int result = extract_member_runs(job);
  close_archive_bytes(upload);
  if (result == standin_failed) return result;
  int texts = 0;
  if (!place_uploader_texts(lha_uploader_texts(verdict), work, role_prefix, texts, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  return result == standin_nothing_matched && texts > 0 ? standin_ok : result;
}

// ---------------------------------------------------------------------- test

// Gives lhasa the upload: by its bare name in its folder, or, when a
// folder entry would stop it there, as a copy without those entries on
// its standard input ("-"). They hold no data, so lhasa then lists and
// tests every member that does. False when the upload cannot be read
// again.
bool give_lhasa_the_archive(const std::string& host, const formats::lha_verdict& verdict, host_child_job& job) {
  job.cwd = path_folder(host);
  if (std::none_of(verdict.members.begin(), verdict.members.end(),
                   [](const formats::lha_member& m) { return m.lhasa_stops; })) {
    // "./" keeps a name beginning with "-" from reading as options.
    job.argv.push_back("./" + path_base_name(host));
    return true;
  }
  formats::archive_bytes bytes;
  std::string ignored;  // the caller's line names no host path
  if (!open_archive_bytes(host, bytes, ignored)) return false;
  std::string copy;
  bool ok = true;
  for (const formats::lha_member& m : verdict.members) {
    if (m.lhasa_stops) continue;
    const size_t at = copy.size(), length = static_cast<size_t>(m.data_offset + m.compressed_size - m.header_offset);
    copy.resize(at + length);
    ok = ok && formats::read_archive_bytes(bytes, m.header_offset, copy.data() + at, length) == length;
  }
  close_archive_bytes(bytes);
  copy.push_back('\0');  // the end byte
  job.argv.push_back("-");
  job.feed_stdin = true;
  job.stdin_data = copy;
  return ok;
}

// Empty when lhasa lists the same entries as the walk; else why not.
std::string lhasa_fault(const std::string& host, const formats::lha_verdict& verdict) {
  host_child_job job;
  job.argv = {"lhasa", "v"};
  if (!give_lhasa_the_archive(host, verdict, job)) return "cannot be read again";
  job.stderr_mode = host_output_capture;
  host_child_result r = run_tool_child(job);
  if (!r.started || r.timed_out) return "lhasa could not list its entries";
  if (!host_child_passed(r))
    return "lhasa could not list its entries (lhasa exit code " + std::to_string(r.exit_code) + ")";
  std::vector<lhasa_listed_entry> entries;
  std::string error;
  if (!read_lhasa_listing(r.out, entries, error)) return error;
  return lhasa_listing_fault(verdict, entries);
}

// A member's header as libarchive is to read it: as uploaded, or rewritten
// where libarchive refuses it. False when it cannot be read.
bool header_for_libarchive(const formats::archive_bytes& bytes, const formats::lha_member& m,
                           std::vector<unsigned char>& header, bool& rewritten) {
  header.resize(static_cast<size_t>(m.data_offset - m.header_offset));
  if (formats::read_archive_bytes(bytes, m.header_offset, header.data(), header.size()) != header.size()) return false;
  std::vector<unsigned char> out;
  rewritten = libarchive_readable_header(m, header, out);
  if (rewritten) header.swap(out);
  return true;
}

// True when libarchive needs a copy with some header rewritten. False with
// `readable` false when the archive cannot be read again.
bool libarchive_needs_copy(const std::string& host, const formats::lha_verdict& verdict, bool& readable) {
  formats::archive_bytes bytes;
  std::string ignored;  // the caller's line names no host path
  readable = open_archive_bytes(host, bytes, ignored);
  bool needed = false;
  std::vector<unsigned char> header;
  for (size_t i = 0; readable && !needed && i < verdict.members.size(); ++i)
    readable = header_for_libarchive(bytes, verdict.members[i], header, needed);
  close_archive_bytes(bytes);
  return readable && needed;
}

// The archive with the rewritten headers in place, as libarchive is to
// read it. False when the archive cannot be read again.
bool copy_for_libarchive(const formats::archive_bytes& bytes, const formats::lha_verdict& verdict, std::string& copy) {
  std::vector<unsigned char> header;
  auto append = [&](uint64_t from, uint64_t end) {
    if (end < from) return false;
    size_t at = copy.size();
    copy.resize(at + static_cast<size_t>(end - from));
    return formats::read_archive_bytes(bytes, from, copy.data() + at, static_cast<size_t>(end - from)) == end - from;
  };
  for (const formats::lha_member& m : verdict.members) {
    bool rewritten = false;
    if (!header_for_libarchive(bytes, m, header, rewritten)) return false;
    copy.append(header.begin(), header.end());
    if (!append(m.data_offset, m.data_offset + m.compressed_size)) return false;
  }
  return append(verdict.end_offset, bytes.size);
}

// Empty when libarchive, reading the archive as a stream, sees the same
// entries as the walk; else why not.
std::string stream_fault(const std::string& host, const formats::lha_verdict& verdict) {
  bool readable = false;
  const bool through_copy = libarchive_needs_copy(host, verdict, readable);
  if (!readable) return "cannot be read again";
  std::vector<std::string> listed;
  std::string why;
  stream_outcome outcome;
  if (through_copy) {
    formats::archive_bytes bytes;
    std::string copy;
    if (!open_archive_bytes(host, bytes, why)) return "cannot be read again";
    bool copied = copy_for_libarchive(bytes, verdict, copy);
    close_archive_bytes(bytes);
    if (!copied) return "cannot be read again";
    outcome = list_stream_bytes(stream_lha, copy, listed, why);
  } else {
    outcome = list_stream_file(stream_lha, host, listed, why);
  }
  if (outcome == stream_refused) return "libarchive could not read it through: " + why;
  if (outcome == stream_not_read) return "libarchive could not read it: " + why;
  std::vector<std::string> names;
  if (!read_libarchive_names(listed, names, why)) return why;
  return libarchive_listing_fault(verdict, names);
}

int lha_test(const std::string& dos_archive) {
  std::string host, error;
  if (!dos_to_host(dos_archive, true, host, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  std::string shown = path_base_name(host);
  auto failed = [&](const std::string& why) {
    report_line(why);
    report_line(shown + " failed its test");
    return standin_failed;
  };
  formats::lha_verdict verdict;
  if (!screen_lzh(host, shown, verdict, error)) return failed(error);
  // lhasa prints names raw in its test, and its progress uses CR, so such a
  // name could write lines of its own.
  for (const formats::lha_member& m : verdict.members)
    for (const std::string& name : member_names(m))
      if (has_control_characters(name))
        return failed(shown + " holds a member whose name has a control character: " + escape_upload_text(name));
  std::string fault = lhasa_fault(host, verdict);
  if (fault.empty()) fault = stream_fault(host, verdict);
  if (!fault.empty()) return failed(shown + ": " + fault);

  host_child_job job;
  // In the archive's folder by a bare name, so the report shows no host path.
  job.argv = {"lhasa", "t"};
  if (!give_lhasa_the_archive(host, verdict, job)) return failed(shown + " cannot be read again");
  host_child_result r = run_tool_child(job);
  report_output(r.out);
  if (!host_child_passed(r)) {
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

// The screener's tails, word by word: " e /o ARCHIVE WORKDIR\ *.*" and
// " t /o /l ARCHIVE". The DOS switches ("/o", "/l") stand right after the
// command and change nothing here; every later word has its place, so an
// upload named "-T.LZH" is a name, never an option.
int run_lha_role(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string command = words.empty() ? std::string() : to_lower_ascii(words[0]);
  size_t first = 1;
  while (first < words.size() && is_switch(words[first])) ++first;
  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(std::min(first, words.size())),
                                words.end());
  if (command == "e" && rest.size() >= 2) {
    std::vector<std::string> masks(rest.begin() + 2, rest.end());
    return lha_extract(rest[0], rest[1], masks);
  }
  if (command == "t" && rest.size() == 1) return lha_test(rest[0]);
  report_line("LHA: usage: lha e /o ARCHIVE WORKDIR\\ *.*  or  lha t /o /l ARCHIVE");
  return standin_usage;
}

}  // namespace standin
