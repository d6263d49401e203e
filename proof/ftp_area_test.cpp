// The file area behind a real FTP server: vsftpd takes anonymous uploads
// into the target directory as an open board does, curl uploads (slowly;
// broken off, or ended where a lenient reader sees a whole archive, and
// resumed; sent again over a held one), renames an upload away and back
// and makes folders under the screener's own names, and meanwhile the
// built screener runs again and again as cron would, with the real
// stand-ins, interpreter and ClamAV. After every run the destination holds
// only complete screened uploads and no upload is lost; at the end every
// clean upload that arrived is published once, the infected one is not,
// and the uploader's folders are as it made them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/lha_test_archives.h"
#include "proof/faults_drive.h"
#include "proof/ftp_server.h"
#include "proof/proof_drive.h"
#include "testing/started_child.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

// Enough runs to see the transfers at many moments; bounds, not goals.
constexpr int least_runs = 10;
constexpr int most_runs = 20;
// A run begins once this much more has arrived or a transfer has ended,
// so that the runs spread over the transfers instead of crowding their
// first second.
constexpr off_t bytes_between_runs = 384 << 10;
constexpr int transfer_seconds = 60;  // against a transfer or a server that hangs
constexpr size_t big_size = 4u << 20;
constexpr size_t broken_size = 1u << 20;
constexpr off_t broken_cut = 192 << 10;  // the broken upload is cut once this much arrived

const char* const temporary_files[] = {"MAINCMNT.$$$", "ARJCMT.$$$", "ARJRSP.&&&", "PAKRSP.&&&"};
// The folders the uploader makes: the screener's work and spares names and
// the test report name of an upload still to come.
const char* const uploader_folders[] = {"CLEAN3.@@@", "SPARES", "WORK"};

// The uploads that simply arrive, each started before the run of its
// number. curl sends its first 64 KiB at once, so most hold more.
struct plain_upload {
  const char* name;
  int start_before_run;
};
const plain_upload plain_uploads[] = {
    {"CLEAN1.ZIP", 1}, {"INFECTED.ZIP", 1}, {"RESENT.ZIP", 1}, {"JOB.ARJ", 2},
    {"TEXT.LZH", 3},   {"CLEAN3.ZIP", 4},   {"CLEAN4.ZIP", 6},
};
const char plain_rate[] = "64k";
const char big_rate[] = "400k";
const char broken_rate[] = "64k";
const char resume_rate[] = "200k";

std::string program_text(int n) { return "MZ program " + std::to_string(n) + " of the FTP board\r\n"; }

std::string random_bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct ftp_upload {
  upload u;
  std::string at;        // where the uploader last left it, under the target directory
  bool arrived = false;  // its whole transfer ended well
};

// An upload under way in the background.
struct transfer {
  std::string name;
  started_child child;
  std::string output;  // curl's messages
  bool running = false;
  bool first_part = false;  // ends well without the upload having arrived whole
  bool broken_off = false;  // killed by the test
};

// An upload that comes in two connections: the first ends short of the
// whole, the second resumes it (SIZE, then APPE) once a run has held what
// stood there.
struct resumption {
  std::string name;
  std::string first_part;  // what the first connection sends; empty: all, broken off mid-transfer
  int held_in = 0;         // the run that held what the first connection left
  bool resumed = false;
};

// Each run goes through a forked helper: the runner waits for every child
// of its process, and the test's own (vsftpd, curl) must run on.
// A helper that failed shows as a run that ended by no exit.
run_outcome run_screener_once(const fault_drive& drive) {
  forked_result f = run_forked([&] {
    run_outcome r = run_fault_screener(drive, "", kill_point(), 90);
    std::string text =
        std::to_string(r.exit_code) + " " + std::to_string(r.signal) + " " + (r.timed_out ? "1" : "0") + "\n" + r.out;
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(1, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  });
  run_outcome run;
  size_t line_end = f.out.find('\n');
  int timed_out = 0;
  if (f.exit_code != 250 || line_end == std::string::npos ||
      std::sscanf(f.out.c_str(), "%d %d %d", &run.exit_code, &run.signal, &timed_out) != 3) {
    run.out = "the screener's helper failed (status " + std::to_string(f.exit_code) + "): " + f.out;
    run.exit_code = -1;
    return run;
  }
  run.timed_out = timed_out != 0;
  run.out = f.out.substr(line_end + 1);
  return run;
}

off_t size_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class ftp_area : public ::testing::Test {
 protected:
  fault_drive drive;
  ftp_server server;
  std::vector<ftp_upload> uploads;
  std::vector<transfer> transfers;
  std::vector<resumption> resumptions;
  std::string make;    // where the uploads are made and sent from
  std::string inner;   // the uploader's own file in its WORK folder
  std::string resent;  // what RESENT.ZIP is sent again as
  uid_t ftp_uid = 0;
  gid_t ftp_gid = 0;

  void SetUp() override {
    // What the killed server's sessions leave is reaped here at the end.
    adopt_orphans();
    ASSERT_TRUE(ftp_account(ftp_uid, ftp_gid)) << "no account 'ftp' for vsftpd's anonymous users: install vsftpd";
    ASSERT_EQ(0u, geteuid()) << "the FTP proof runs as root, as the screener does from cron";
    drive = make_fault_drive("ftp");
    // A board laid out as the README recommends: the FTP root and the
    // destination root's, the target root's with the FTP account's group
    // adding to it, sticky, so nobody but that account renames an upload.
    std::string ftp_root = drive.base + "/ftp";
    drive.upload = ftp_root + "/INCOMING";
    drive.files = ftp_root + "/PUB";
    for (const std::string& dir : {ftp_root, drive.upload, drive.files}) mkdir(dir.c_str(), 0755);
    ASSERT_EQ(0, chown(drive.upload.c_str(), 0, ftp_gid));
    ASSERT_EQ(0, chmod(drive.upload.c_str(), 01730));
    drive.drives["F"] = ftp_root;
    drive.values[0] = "F:\\INCOMING";
    drive.values[13] = "F:\\PUB";
    write_fault_configuration(drive);
    make = drive.base + "/make";
    mkdir(make.c_str(), 0755);
    mkdir((make + "/first").c_str(), 0755);
    std::string why = start_ftp_server(server, drive.base, ftp_root);
    ASSERT_EQ("", why) << "the FTP proof needs vsftpd (CI installs it)";
  }

  void TearDown() override {
    for (transfer& t : transfers)
      if (t.running) {
        signal_child(t.child, SIGKILL, false);
        wait_child(t.child);
        t.running = false;
      }
    stop_ftp_server(server);
    reap_every_child(10);
    if (!HasFailure()) remove_fault_drive(drive);
  }

  ftp_upload& find(const std::string& name) {
    for (ftp_upload& f : uploads)
      if (f.u.name == name) return f;
    ADD_FAILURE() << "no upload " << name;
    static ftp_upload none;
    return none;
  }

  void add_upload(const std::string& name, const std::string& bytes, bool passes) {
    ftp_upload f;
    f.u.name = name;
    f.u.bytes = bytes;
    f.u.screened = recommented_bytes(drive, name, bytes);
    f.u.passes = passes;
    f.at = name;
    write_file(make + "/" + name, bytes);
    uploads.push_back(f);
  }

  // The uploads, made with the real tools where there is one to make them.
  void make_uploads() {
    for (int n = 1; n <= 10; ++n) write_file(make + "/P" + std::to_string(n) + ".EXE", program_text(n));
    write_file(make + "/GAME.EXE", eicar_text());
    write_file(make + "/DATA.BIN", random_bytes(192u << 10, 1));
    write_file(make + "/BIG.DAT", random_bytes(big_size, 2));
    write_file(make + "/MID.DAT", random_bytes(broken_size, 3));
    auto made = [&](const std::string& name, const std::vector<std::string>& argv, bool passes) {
      make_with_tool(make, argv);
      add_upload(name, read_file(make + "/" + name), passes);
    };
    for (int n : {1, 2, 3, 4}) {
      std::string name = "CLEAN" + std::to_string(n) + ".ZIP";
      made(name, {"zip", "-q", name, "P" + std::to_string(n) + ".EXE", "DATA.BIN"}, true);
    }
    made("INFECTED.ZIP", {"zip", "-q", "INFECTED.ZIP", "GAME.EXE", "DATA.BIN"}, false);
    // Infected at first, then sent again under its name, clean, over the
    // held one (the same file, truncated and rewritten by the server).
    made("RESENT.ZIP", {"zip", "-q", "RESENT.ZIP", "GAME.EXE", "P3.EXE"}, false);
    make_with_tool(make, {"zip", "-q", "RESENT2.ZIP", "P3.EXE", "P4.EXE", "DATA.BIN"});
    resent = read_file(make + "/RESENT2.ZIP");
    made("JOB.ARJ", {"arj", "a", "-+", "-i", "-y", "JOB.ARJ", "P5.EXE", "DATA.BIN"}, true);
    made("BIG.ZIP", {"zip", "-q", "-0", "BIG.ZIP", "P6.EXE", "BIG.DAT"}, true);
    made("BROKEN.ZIP", {"zip", "-q", "-0", "BROKEN.ZIP", "P7.EXE", "MID.DAT"}, true);
    // lhasa makes no archives: stored members, as LHA wrote them.
    add_upload(
        "TEXT.LZH",
        formats::stored_lzh({{"P8.EXE", program_text(8)}, {"DATA.BIN", random_bytes(192u << 10, 4)}}, 0x2A8B6000).bytes,
        true);
    make_with_tool(make, {"zip", "-q", "INNER.ZIP", "P10.EXE"});
    inner = read_file(make + "/INNER.ZIP");

    // Uploads whose first connection ends where what stands there looks
    // like an archive to a lenient reader: at an LZH member boundary
    // (only the end byte missing), inside a zip comment.
    std::string members =
        formats::lzh_member(0, "P9.EXE", program_text(9)) + formats::lzh_member(0, "README.TXT", "Read me.\r\n");
    add_upload("CUT.LZH", members + std::string(1, '\0'), true);
    std::string comment = "Uploaded to the board by its author; share it freely.\r\n";
    std::string zip = make_stored_zip({{"P9.EXE", program_text(9)}}, comment);
    add_upload("CUTCMT.ZIP", zip, true);
    resumptions = {
        {"BROKEN.ZIP", ""}, {"CUT.LZH", members}, {"CUTCMT.ZIP", zip.substr(0, zip.size() - comment.size() / 2)}};
    for (const resumption& r : resumptions)
      if (!r.first_part.empty()) write_file(make + "/first/" + r.name, r.first_part);
  }

  // curl in the foreground: commands and quick uploads between runs.
  void curl_now(const std::vector<std::string>& options, const std::string& path, const std::string& what) {
    child_options o;
    o.argv = curl_argv(server, options, path);
    o.cwd = make;
    o.timeout_seconds = transfer_seconds;
    child_result r = run_child(o);
    ASSERT_EQ(0, r.exit_code) << what << ": curl said " << r.out << r.err << "\nvsftpd: " << read_file(server.output);
  }

  void commands(const std::vector<std::string>& lines, const std::string& what) {
    std::vector<std::string> options;
    for (const std::string& line : lines) options.insert(options.end(), {"--quote", line});
    options.insert(options.end(), {"--list-only", "--output", "/dev/null"});
    curl_now(options, "/", what);
  }

  // Uploads `from` (a file in make) under name in the target directory.
  transfer& start_upload(const std::string& name, const std::string& from, const std::vector<std::string>& options) {
    transfer t;
    t.name = name;
    t.output = drive.base + "/curl-" + std::to_string(transfers.size()) + "-" + name + ".out";
    std::vector<std::string> o = options;
    o.insert(o.end(), {"--upload-file", make + "/" + from});
    start_job job;
    job.argv = curl_argv(server, o, "/INCOMING/" + name);
    job.cwd = make;
    job.output = child_output_file;
    job.output_path = t.output;
    std::string error;
    EXPECT_TRUE(start_child(t.child, job, error)) << "curl cannot be started: " << error;
    t.running = t.child.pid > 0;
    transfers.push_back(t);
    return transfers.back();
  }

  // Notes the transfers that ended; one that ended well has arrived whole,
  // unless it was a first part.
  void poll_transfers() {
    for (transfer& t : transfers) {
      child_end end;
      if (!t.running || !child_has_ended(t.child, end)) continue;
      t.running = false;
      if (t.broken_off) continue;
      EXPECT_EQ(0, end.exit_code) << t.name << ": curl said " << read_file(t.output);
      if (end.exit_code == 0 && !t.first_part) find(t.name).arrived = true;
    }
  }

  size_t transfers_running() {
    size_t n = 0;
    for (const transfer& t : transfers)
      if (t.running) ++n;
    return n;
  }
  bool any_transfer_running() { return transfers_running() > 0; }

  bool transfer_running(const std::string& name) {
    for (const transfer& t : transfers)
      if (t.running && t.name == name) return true;
    return false;
  }

  // What the running transfers have put in the target directory so far.
  off_t bytes_arriving() {
    off_t sum = 0;
    for (const transfer& t : transfers)
      if (t.running) sum += std::max<off_t>(0, size_of(drive.upload + "/" + t.name));
    return sum;
  }

  // Polls until done() or the bound passes; false then.
  template <typename Done>
  bool wait_for(Done done, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      usleep(20000);
      poll_transfers();
    }
    return true;
  }

  std::string log() { return read_file(drive.bbs + "/VORKELT.LOG"); }

  // Every file in the destination is the complete screened copy of an
  // upload that passes.
  void expect_destination_whole(const std::string& when) {
    for (const std::string& entry : folder_entries(drive.files)) {
      const ftp_upload* f = nullptr;
      for (const ftp_upload& candidate : uploads)
        if (candidate.u.name == entry) f = &candidate;
      if (f == nullptr) {
        ADD_FAILURE() << entry << " in the destination is no upload's " << when;
        continue;
      }
      EXPECT_TRUE(f->u.passes) << entry << " was published " << when;
      std::string now = read_file(drive.files + "/" + entry);
      EXPECT_EQ(fingerprint(comparable_bytes(entry, f->u.screened)), fingerprint(comparable_bytes(entry, now)))
          << entry << " stands in the destination incomplete or unscreened " << when;
    }
  }

  // An upload that arrived is in exactly one of the target directory
  // (where the uploader left it, as uploaded or screened) and the
  // destination; one still arriving is the beginning of its bytes.
  void expect_nothing_lost(const std::string& when) {
    for (const ftp_upload& f : uploads) {
      std::string waiting = drive.upload + "/" + f.at;
      bool in_target = path_exists(waiting);
      bool published = path_exists(drive.files + "/" + f.u.name);
      std::string now = in_target ? read_file(waiting) : std::string();
      if (!f.arrived) {
        EXPECT_FALSE(published) << f.u.name << " was published before it arrived " << when;
        EXPECT_EQ(0, f.u.bytes.compare(0, now.size(), now))
            << f.u.name << " arriving is not the beginning of the upload " << when << ": " << fingerprint(now);
        continue;
      }
      EXPECT_NE(in_target, published) << f.u.name << (in_target ? " is in both places " : " is lost ") << when;
      if (in_target) {
        EXPECT_TRUE(comparable_bytes(f.u.name, now) == comparable_bytes(f.u.name, f.u.bytes) ||
                    comparable_bytes(f.u.name, now) == comparable_bytes(f.u.name, f.u.screened))
            << f.u.name << " waiting is damaged " << when << ": " << fingerprint(now);
      }
    }
  }

  void expect_run_clean(const run_outcome& r, const std::string& when) {
    ASSERT_FALSE(r.timed_out) << when << "\n" << r.out;
    EXPECT_EQ(0, r.exit_code) << when << "\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Runtime error")) << when << "\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Dir(s) already present")) << when << "\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Continue? (y/n)")) << when << "\n" << r.out;
    for (const std::string& entry : folder_entries(drive.upload))
      EXPECT_NE(0u, entry.rfind(".vorkelt-", 0)) << entry << " left in the target directory " << when;
  }

  // A resumption whose first part was held goes on: the held upload stays
  // where it is while it is unchanged, and the next run begins only once
  // the server appends to it (or the rest has arrived), so no run takes it
  // between the client's SIZE and its APPE.
  void resume_what_was_held() {
    for (resumption& r : resumptions) {
      if (r.held_in == 0 || r.resumed) continue;
      r.resumed = true;
      std::string path = drive.upload + "/" + r.name;
      off_t before = size_of(path);
      start_upload(r.name, r.name, {"--continue-at", "-", "--limit-rate", resume_rate});
      ASSERT_TRUE(wait_for([&] { return size_of(path) > before || !transfer_running(r.name); }, transfer_seconds))
          << r.name << ": the resumed upload never wrote";
    }
  }

  void note_what_was_held(int run) {
    std::string the_log = log();
    for (resumption& r : resumptions)
      if (r.held_in == 0 && !transfer_running(r.name) &&
          the_log.find("Warning!-file " + r.name + " NOT MOVED") != std::string::npos)
        r.held_in = run;
  }
};

TEST_F(ftp_area, uploads_through_vsftpd_are_published_whole_once_while_the_screener_runs_meanwhile) {
  make_uploads();
  ASSERT_FALSE(HasFailure());
  // The uploader's folders first, one with a file of its own, and an upload
  // it renames away into its WORK folder right after the transfer.
  std::vector<std::string> make_folders;
  for (const char* name : uploader_folders) make_folders.push_back(std::string("MKD /INCOMING/") + name);
  commands(make_folders, "folders");
  std::vector<struct stat> folders_made;
  for (const char* name : uploader_folders) {
    struct stat st;
    ASSERT_EQ(0, lstat((drive.upload + "/" + name).c_str(), &st)) << name << " was not made";
    folders_made.push_back(st);
  }
  write_file(make + "/INNER.ZIP", inner);
  curl_now({"--upload-file", make + "/INNER.ZIP"}, "/INCOMING/WORK/INNER.ZIP", "INNER.ZIP");
  curl_now({"--upload-file", make + "/CLEAN2.ZIP", "--quote", "-RNFR /INCOMING/CLEAN2.ZIP", "--quote",
            "-RNTO /INCOMING/WORK/CLEAN2.ZIP"},
           "/INCOMING/CLEAN2.ZIP", "CLEAN2.ZIP");
  find("CLEAN2.ZIP").at = "WORK/CLEAN2.ZIP";
  find("CLEAN2.ZIP").arrived = true;
  size_t big = transfers.size();
  start_upload("BIG.ZIP", "BIG.ZIP", {"--limit-rate", big_rate});
  size_t broken = transfers.size();
  start_upload("BROKEN.ZIP", "BROKEN.ZIP", {"--limit-rate", broken_rate}).first_part = true;
  for (const resumption& r : resumptions)
    if (!r.first_part.empty()) start_upload(r.name, "first/" + r.name, {}).first_part = true;
  ASSERT_FALSE(HasFailure());

  const std::string broken_path = drive.upload + "/BROKEN.ZIP";
  const std::string big_path = drive.upload + "/BIG.ZIP";
  int runs_seeing_big_arrive = 0;
  int resent_in = 0;
  int run = 0;
  while (run < most_runs && (run < least_runs || any_transfer_running())) {
    ++run;
    const std::string when = "in run " + std::to_string(run);
    if (run > 1) {
      size_t running = transfers_running();
      off_t before = bytes_arriving();
      wait_for([&] { return transfers_running() < running || bytes_arriving() >= before + bytes_between_runs; },
               transfer_seconds);
    }
    for (const plain_upload& p : plain_uploads)
      if (p.start_before_run == run) start_upload(p.name, p.name, {"--limit-rate", plain_rate});
    if (run == 2) {
      // Broken off mid-transfer, as a dropped connection does.
      ASSERT_TRUE(wait_for([&] { return size_of(broken_path) >= broken_cut; }, transfer_seconds))
          << "BROKEN.ZIP never reached " << broken_cut << " bytes";
      signal_child(transfers[broken].child, SIGKILL, false);
      transfers[broken].broken_off = true;
      wait_child(transfers[broken].child);
      transfers[broken].running = false;
      ASSERT_LT(size_of(broken_path), static_cast<off_t>(find("BROKEN.ZIP").u.bytes.size()))
          << "the broken upload arrived whole";
      // The slow upload stands still, open and partial, for one whole run.
      ASSERT_TRUE(wait_for([&] { return size_of(big_path) > 0; }, transfer_seconds)) << "BIG.ZIP never began";
      ASSERT_TRUE(transfers[big].running) << "BIG.ZIP arrived before the second run: slow its rate";
      signal_child(transfers[big].child, SIGSTOP, false);
    }
    if (run == 3) {
      signal_child(transfers[big].child, SIGCONT, false);
      commands({"RNFR /INCOMING/WORK/CLEAN2.ZIP", "RNTO /INCOMING/Clean Two.zip"}, "CLEAN2.ZIP out of WORK");
      find("CLEAN2.ZIP").at = "Clean Two.zip";
    }
    if (run == 4) {
      commands({"RNFR /INCOMING/Clean Two.zip", "RNTO /INCOMING/CLEAN2.ZIP"}, "CLEAN2.ZIP back");
      find("CLEAN2.ZIP").at = "CLEAN2.ZIP";
    }
    resume_what_was_held();
    if (resent_in == 0 && log().find("Warning!-file RESENT.ZIP NOT MOVED") != std::string::npos) {
      resent_in = run;
      curl_now({"--upload-file", make + "/RESENT2.ZIP"}, "/INCOMING/RESENT.ZIP", "RESENT.ZIP again");
      ftp_upload& f = find("RESENT.ZIP");
      f.u.bytes = resent;
      f.u.screened = recommented_bytes(drive, "RESENT.ZIP", resent);
      f.u.passes = true;
    }
    ASSERT_FALSE(HasFailure()) << when;
    if (transfer_running("BIG.ZIP")) ++runs_seeing_big_arrive;

    run_outcome r = run_screener_once(drive);
    expect_run_clean(r, when);
    poll_transfers();
    const std::string after = "after run " + std::to_string(run);
    expect_destination_whole(after);
    expect_nothing_lost(after);
    if (run == 2) {
      EXPECT_NE(std::string::npos, r.out.find("BIG.ZIP is open for writing: left for the next run")) << r.out;
    }
    if (run <= 3) {
      EXPECT_FALSE(path_exists(drive.files + "/CLEAN2.ZIP")) << "published out of WORK " << when;
    }
    if (run == 3) {
      EXPECT_NE(std::string::npos, r.out.find("\"Clean Two.zip\"")) << r.out;
    }
    if (run == 4) {
      EXPECT_TRUE(path_exists(drive.files + "/CLEAN2.ZIP")) << "back under its name, screened\n" << r.out;
    }
    if (run == resent_in) {
      EXPECT_TRUE(path_exists(drive.files + "/RESENT.ZIP")) << "sent again clean, screened again\n" << r.out;
    }
    note_what_was_held(run);
    ASSERT_FALSE(HasFailure()) << when;
  }
  EXPECT_GT(resent_in, 0) << "RESENT.ZIP was never held";
  for (const resumption& r : resumptions) {
    EXPECT_TRUE(r.resumed) << r.name << ": no run held its first part";
    std::printf("%s: its first part held in run %d, then resumed\n", r.name.c_str(), r.held_in);
  }

  // Every transfer ends; then the quiet run, as cron's next one.
  EXPECT_TRUE(wait_for([&] { return !any_transfer_running(); }, transfer_seconds)) << "a transfer hangs";
  run_outcome r = run_screener_once(drive);
  expect_run_clean(r, "in the quiet run");
  poll_transfers();
  expect_destination_whole("at the end");
  expect_nothing_lost("at the end");
  std::printf("%d runs and a quiet one; %d of them began while BIG.ZIP was arriving\n", run, runs_seeing_big_arrive);

  std::vector<std::string> published;
  std::string the_log = log();
  for (const ftp_upload& f : uploads) {
    EXPECT_TRUE(f.arrived) << f.u.name << " never arrived";
    if (!f.u.passes) {
      EXPECT_TRUE(path_exists(drive.upload + "/" + f.u.name)) << f.u.name << " was not kept";
      EXPECT_NE(std::string::npos, the_log.find("Warning!-file " + f.u.name + " NOT MOVED")) << the_log;
      continue;
    }
    published.push_back(f.u.name);
    EXPECT_EQ(1u, count_occurrences(the_log, "File " + f.u.name + " moved to DIR F:\\PUB\r\n")) << f.u.name;
  }
  std::sort(published.begin(), published.end());
  EXPECT_EQ(published, folder_entries(drive.files));
  EXPECT_EQ((std::vector<std::string>{"CLEAN3.@@@/", "INFECTED.ZIP", "SPARES/", "WORK/"}),
            folder_entries(drive.upload));
  // The uploader's folders are as it made and left them.
  for (size_t i = 0; i < std::size(uploader_folders); ++i) {
    const char* name = uploader_folders[i];
    struct stat st;
    std::string folder = drive.upload + "/" + name;
    ASSERT_EQ(0, lstat(folder.c_str(), &st)) << name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
    EXPECT_EQ(folders_made[i].st_ino, st.st_ino) << name << " is not the folder the uploader made";
    EXPECT_EQ(folders_made[i].st_mode, st.st_mode) << name;
    EXPECT_EQ(ftp_uid, st.st_uid) << name;
    EXPECT_EQ(std::string(name) == "WORK" ? std::vector<std::string>{"INNER.ZIP"} : std::vector<std::string>{},
              folder_entries(folder))
        << name;
  }
  EXPECT_EQ(fingerprint(inner), fingerprint(read_file(drive.upload + "/WORK/INNER.ZIP")));
  EXPECT_FALSE(path_exists(drive.bbs + "/VORKELT.PIN"));
  for (const char* name : temporary_files) EXPECT_FALSE(path_exists(drive.bbs + "/" + name)) << name;
}

}  // namespace
