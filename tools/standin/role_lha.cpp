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
// that our walk, lhasa's listing and libarchive's stream reading (bsdtar)
// all account for. Where libarchive refuses a form that lhasa reads (the
// -lhx- and PMarc methods, the OS-9/68k and Amiga quirks), bsdtar reads a
// copy with just those fields rewritten (libarchive_readable_header).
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
#include "tools/standin/lha_listing.h"
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/work_placement.h"

namespace {

const char* const role_prefix = "LHA: ";

// The checks every .lzh goes through before lhasa sees it: content, a clean
// header walk, no symbolic links (lhasa would create them and then write
// later members through them), names that stay in their folder, limits.
bool screen_lzh(const std::string& host, const std::string& shown, formats::lha_verdict& verdict, std::string& reason) {
  standin_limits limits;
  if (!read_limits(limits, reason)) return false;
  if (!check_content_kind(host, kind_lzh, shown, reason)) return false;
  formats::archive_bytes bytes;
  if (!open_archive_bytes(host, bytes, reason)) {
    reason = shown + " cannot be read";
    return false;
  }
  verdict = formats::walk_lha_headers(bytes);
  uint64_t archive_size = bytes.size;
  close_archive_bytes(bytes);
  if (!verdict.intact) {
    reason = shown + " is damaged: " + verdict.reason;
    return false;
  }
  for (const formats::lha_member& m : verdict.members) {
    if (m.is_link) {
      reason = shown + " holds a symbolic link (" + escape_upload_text(m.name) + ")";
      return false;
    }
    for (const std::string& name : {m.name, m.header_name}) {
      if (formats::is_traversal_name(name)) {
        reason = shown + " holds a member named " + escape_upload_text(name) + " that leads outside its folder";
        return false;
      }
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

// ---------------------------------------------------------------- extraction

// Every name a member carries: as assembled from its headers, and the base
// header's own name field, which a level-1 filename header overrides.
std::vector<std::string> member_names(const formats::lha_member& m) { return {m.name, m.header_name}; }

// Where lhasa puts a member extracted without folders, compared without
// case (it lower-cases names stored in capitals).
std::string written_key(const std::string& name) { return to_lower_ascii(member_base_name(name)); }

// Runs of lhasa in which no two members land under one name: the first of
// each name in the first run, the second in the second, and so on.
std::vector<std::vector<size_t>> split_into_runs(const formats::lha_verdict& verdict, const std::vector<size_t>& selected) {
  std::vector<std::vector<size_t>> runs;
  std::map<std::string, size_t> seen;
  for (size_t index : selected) {
    size_t run = seen[written_key(verdict.members[index].name)]++;
    if (run == runs.size()) runs.emplace_back();
    runs[run].push_back(index);
  }
  return runs;
}

// lhasa strips what it takes for a MacBinary header from a Mac OS member
// and writes only one fork: everything else in the member would go
// unscanned, though an unpacker elsewhere writes it all. Marked as made on
// MS-DOS, the member is written whole (its CRC covers all of it).
bool header_for_lhasa(const formats::lha_member& m, std::vector<unsigned char>& header) {
  if (m.os_id != 'm' || m.level == 0) return false;
  size_t at = m.level == 1 ? 24 + static_cast<size_t>(header[21]) : 23;
  if (at >= header.size()) return false;
  header[at] = 'M';
  formats::seal_lha_header(m.level, header, m.crc_offset != 0 ? static_cast<size_t>(m.crc_offset - m.header_offset) : 0);
  return true;
}

bool write_part_archive(const std::string& upload, const formats::lha_verdict& verdict, const std::vector<size_t>& run,
                        const std::string& part, std::string& error) {
  formats::archive_bytes bytes;
  if (!open_archive_bytes(upload, bytes, error)) return false;
  int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "a part archive cannot be made in the work directory: " + std::string(std::strerror(errno));
    close_archive_bytes(bytes);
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
  bool ok = true;
  std::vector<unsigned char> block(1 << 16);
  for (size_t index : run) {
    const formats::lha_member& m = verdict.members[index];
    uint64_t from = m.header_offset, end = m.data_offset + m.compressed_size;
    if (m.os_id == 'm') {
      std::vector<unsigned char> header(static_cast<size_t>(m.data_offset - m.header_offset));
      ok = formats::read_archive_bytes(bytes, from, header.data(), header.size()) == header.size();
      if (ok && header_for_lhasa(m, header)) {
        ok = put(header.data(), header.size());
        from = m.data_offset;
      }
    }
    while (ok && from < end) {
      size_t want = static_cast<size_t>(end - from < block.size() ? end - from : block.size());
      size_t got = formats::read_archive_bytes(bytes, from, block.data(), want);
      ok = got == want && put(block.data(), got);
      from += got;
    }
  }
  const unsigned char end_byte = 0x00;
  ok = ok && put(&end_byte, 1);
  if (!ok) error = "a part archive cannot be written in the work directory: " + std::string(std::strerror(errno ? errno : EIO));
  if (close(fd) != 0) ok = false;
  close_archive_bytes(bytes);
  return ok;
}

struct extraction_state {
  child_result all;          // what the runs of lhasa came to together
  std::string error;         // why a member could not be placed
  std::vector<bool> landed;  // by member index
};

// One run: the part archive into a fresh private folder, then each file it
// wrote into the work directory under its own name.
bool extract_run(const std::string& host, const std::string& work, const std::string& part,
                 const formats::lha_verdict& verdict, const std::vector<size_t>& run, extraction_state& state) {
  unlink(part.c_str());
  if (!write_part_archive(host, verdict, run, part, state.error)) return false;
  std::string folder;
  if (!make_private_folder(work, folder, state.error)) return false;
  child_spec job;
  // e: extract, i: no directories, f: overwrite without asking, q2: silent;
  // an absolute path, never an option.
  job.argv = {"lhasa", "eifq2", part};
  job.cwd = folder;
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  report_output(r.out);
  if (!r.started) state.all.started = false;
  if (r.timed_out) state.all.timed_out = true;
  if (!child_passed(r) && r.exited) state.all.exit_code = r.exit_code;
  std::vector<placed_file> placed;
  bool ok = place_extracted_files(folder, work, placed, state.error);
  for (const placed_file& file : placed) {
    const formats::lha_member* source = nullptr;
    std::string key = written_key(file.written_path);
    for (size_t index : run) {
      if (written_key(verdict.members[index].name) == key && !state.landed[index]) {
        source = &verdict.members[index];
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

int lha_extract(const std::string& dos_archive, const std::string& dos_work, const std::vector<std::string>& masks) {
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
  std::string shown = path_base_name(host);
  formats::lha_verdict verdict;
  if (!screen_lzh(host, shown, verdict, error)) {
    report_line(role_prefix + error);
    return standin_failed;
  }
  // The screener asks for "*.*"; no mask at all takes every member too.
  std::vector<std::string> dos_masks = masks.empty() ? std::vector<std::string>{"*.*"} : masks;
  std::vector<size_t> selected;
  for (size_t i = 0; i < verdict.members.size(); ++i) {
    const formats::lha_member& m = verdict.members[i];
    // A directory entry holds no data; lhasa would only make a folder.
    if (m.method != "-lhd-" && member_must_be_scanned(member_names(m), dos_masks)) selected.push_back(i);
  }
  if (selected.empty()) return standin_nothing_matched;

  extraction_state state;
  state.all.started = state.all.exited = true;
  state.all.exit_code = 0;
  state.landed.assign(verdict.members.size(), false);
  std::string parts;
  bool ok = make_private_folder(work, parts, state.error);
  if (ok) {
    for (const std::vector<size_t>& run : split_into_runs(verdict, selected)) {
      if (!extract_run(host, work, parts + "/PART.LZH", verdict, run, state)) {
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
  if (!state.error.empty()) report_line(role_prefix + state.error);
  int result = judge_extraction(state.all, work, role_prefix, shown, "lhasa");
  if (!ok) return standin_failed;
  // A member lhasa did not write would go unscanned. (One whose data is
  // damaged is still written, for SCAN; the test fails the archive.)
  for (size_t index : selected) {
    if (state.landed[index]) continue;
    report_line(role_prefix + escape_upload_text(verdict.members[index].name) + " in " + shown +
                " could not be extracted");
    result = standin_failed;
  }
  return result;
}

// ---------------------------------------------------------------------- test

// bsdtar writes names in the locale's character set; under C.UTF-8 (with
// every header byte read as ISO-8859-1) it can write each one, whatever
// the locale the screener runs in.
class utf8_locale_for_children {
 public:
  utf8_locale_for_children() {
    const char* old = getenv("LC_ALL");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  ~utf8_locale_for_children() {
    if (had_) setenv("LC_ALL", saved_.c_str(), 1);
    else unsetenv("LC_ALL");
  }

 private:
  bool had_ = false;
  std::string saved_;
};

// Empty when lhasa lists the same entries as the walk; else why not.
std::string lhasa_fault(const std::string& host, const formats::lha_verdict& verdict) {
  child_spec job;
  job.argv = {"lhasa", "v", "./" + path_base_name(host)};
  job.cwd = path_folder(host);
  job.stderr_mode = output_capture;
  job.timeout_seconds = tool_timeout();
  child_result r = run_child(job);
  if (!r.started || r.timed_out) return "lhasa could not list its entries";
  if (!child_passed(r)) return "lhasa could not list its entries (lhasa exit code " + std::to_string(r.exit_code) + ")";
  std::vector<lhasa_listed_entry> entries;
  std::string error;
  if (!read_lhasa_listing(r.out, entries, error)) return error;
  return lhasa_listing_fault(verdict, entries);
}

// A member's header as bsdtar is to read it: as uploaded, or rewritten
// where libarchive refuses it. False when it cannot be read.
bool header_for_bsdtar(const formats::archive_bytes& bytes, const formats::lha_member& m, std::vector<unsigned char>& header,
                       bool& rewritten) {
  header.resize(static_cast<size_t>(m.data_offset - m.header_offset));
  if (formats::read_archive_bytes(bytes, m.header_offset, header.data(), header.size()) != header.size()) return false;
  std::vector<unsigned char> out;
  rewritten = libarchive_readable_header(m, header, out);
  if (rewritten) header.swap(out);
  return true;
}

// True when bsdtar needs a copy with some header rewritten. False with
// `readable` false when the archive cannot be read again.
bool libarchive_needs_copy(const std::string& host, const formats::lha_verdict& verdict, bool& readable) {
  formats::archive_bytes bytes;
  std::string ignored;  // the caller's line names no host path
  readable = open_archive_bytes(host, bytes, ignored);
  bool needed = false;
  std::vector<unsigned char> header;
  for (size_t i = 0; readable && !needed && i < verdict.members.size(); ++i)
    readable = header_for_bsdtar(bytes, verdict.members[i], header, needed);
  close_archive_bytes(bytes);
  return readable && needed;
}

// The writer at the other end of bsdtar's pipe: the archive with the
// rewritten headers in place, until bsdtar stops reading (SIGPIPE ends it
// then) or the copy is done.
[[noreturn]] void feed_copy(const formats::archive_bytes& bytes, const formats::lha_verdict& verdict, int pipe_fd) {
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  auto put = [&](const unsigned char* p, size_t n) {
    while (n > 0) {
      ssize_t w = write(pipe_fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) _exit(1);
      p += w;
      n -= static_cast<size_t>(w);
    }
  };
  static unsigned char block[65536];
  auto copy = [&](uint64_t from, uint64_t end) {
    while (from < end) {
      size_t want = static_cast<size_t>(end - from < sizeof block ? end - from : sizeof block);
      size_t got = formats::read_archive_bytes(bytes, from, block, want);
      if (got != want) _exit(1);
      put(block, got);
      from += got;
    }
  };
  std::vector<unsigned char> header;
  for (const formats::lha_member& m : verdict.members) {
    bool rewritten = false;
    if (!header_for_bsdtar(bytes, m, header, rewritten)) _exit(1);
    put(header.data(), header.size());
    copy(m.data_offset, m.data_offset + m.compressed_size);
  }
  copy(verdict.end_offset, bytes.size);
  _exit(0);
}

// Empty when libarchive, reading the archive as a stream, sees the same
// entries as the walk; else why not. Without bsdtar nothing is compared,
// and that is a fault too.
std::string stream_fault(const std::string& host, const formats::lha_verdict& verdict) {
  child_spec job;
  job.argv = {"bsdtar", "--options", "lha:hdrcharset=ISO-8859-1", "-tf", "-"};
  job.stdin_path = host;
  job.stderr_mode = output_capture;
  job.timeout_seconds = tool_timeout();
  std::string error;
  bool readable = false;
  const bool through_copy = libarchive_needs_copy(host, verdict, readable);
  if (!readable) return "cannot be read again";
  child_result r;
  if (!through_copy) {
    utf8_locale_for_children locale;
    r = run_child(job);
  } else {
    formats::archive_bytes bytes;
    int pipe_fds[2] = {-1, -1};
    if (!open_archive_bytes(host, bytes, error)) return "cannot be read again";
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      close_archive_bytes(bytes);
      return "bsdtar's copy cannot be made: " + std::string(std::strerror(errno));
    }
    pid_t writer = fork();
    if (writer == 0) {
      close(pipe_fds[0]);
      feed_copy(bytes, verdict, pipe_fds[1]);
    }
    int fork_error = errno;
    close(pipe_fds[1]);
    close_archive_bytes(bytes);
    if (writer < 0) {
      close(pipe_fds[0]);
      return "bsdtar's copy cannot be made: " + std::string(std::strerror(fork_error));
    }
    // bsdtar opens the pipe anew by its descriptor, before its exec closes
    // the one it inherited.
    job.stdin_path = "/proc/self/fd/" + std::to_string(pipe_fds[0]);
    {
      utf8_locale_for_children locale;
      r = run_child(job);
    }
    close(pipe_fds[0]);
    kill(writer, SIGKILL);
    while (waitpid(writer, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (!r.started) {
    if (through_copy && r.error.find(job.stdin_path) != std::string::npos)
      return "bsdtar's copy cannot be read: " + escape_upload_text(r.error);
    return "bsdtar (package libarchive-tools) is needed to check it and could not be run";
  }
  if (r.timed_out) return "bsdtar could not list its entries";
  if (!child_passed(r)) {
    // Its first complaint says why ("Invalid extended LHa header").
    std::string why = r.err.substr(0, r.err.find('\n'));
    if (why.compare(0, 8, "bsdtar: ") == 0) why.erase(0, 8);
    return "bsdtar could not read it through (bsdtar exit code " + std::to_string(r.exit_code) +
           (why.empty() ? std::string() : ": " + escape_upload_text(why.substr(0, 120))) + ")";
  }
  std::vector<std::string> names;
  if (!read_bsdtar_listing(r.out, names, error)) return error;
  return bsdtar_listing_fault(verdict, names);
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

  child_spec job;
  // In the archive's folder by a bare name, so the report shows no host path;
  // "./" keeps a name beginning with "-" from reading as options.
  job.argv = {"lhasa", "t", "./" + shown};
  job.cwd = path_folder(host);
  job.timeout_seconds = tool_timeout();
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

// The screener's tails, word by word: " e /o ARCHIVE WORKDIR\ *.*" and
// " t /o /l ARCHIVE". The DOS switches ("/o", "/l") stand right after the
// command and change nothing here; every later word has its place, so an
// upload named "-T.LZH" is a name, never an option.
int run_lha_role(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string command = words.empty() ? std::string() : to_lower_ascii(words[0]);
  size_t first = 1;
  while (first < words.size() && is_switch(words[first])) ++first;
  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(std::min(first, words.size())), words.end());
  if (command == "e" && rest.size() >= 2) {
    std::vector<std::string> masks(rest.begin() + 2, rest.end());
    return lha_extract(rest[0], rest[1], masks);
  }
  if (command == "t" && rest.size() == 1) return lha_test(rest[0]);
  report_line("LHA: usage: lha e /o ARCHIVE WORKDIR\\ *.*  or  lha t /o /l ARCHIVE");
  return standin_usage;
}
