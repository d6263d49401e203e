// Files and directories that fail under the screener: the log's directory
// vanishing during a run, a read-only log, the comment file vanishing
// between its two passes, the target directory taken away during a batch.
// Each ends with its documented stop and loses no upload; the next run,
// with the fault mended, screens everything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "proof/faults_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

bool is_hex_digits(const std::string& text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return !text.empty();
}

// "Runtime error NNN at SSSS:OOOO." as the last line, and NNN the exit code.
void expect_io_failure_stop(const run_outcome& r, int error) {
  char lead[32];
  std::snprintf(lead, sizeof lead, "Runtime error %03d at ", error);
  size_t start = r.out.size() >= 2 ? r.out.rfind('\n', r.out.size() - 2) : std::string::npos;
  std::string last = r.out.substr(start == std::string::npos ? 0 : start + 1);
  std::string place = last.rfind(lead, 0) == 0 ? last.substr(std::strlen(lead)) : "";
  bool well_formed = place.size() == 11 && is_hex_digits(place.substr(0, 4)) && place[4] == ':' &&
                     is_hex_digits(place.substr(5, 4)) && place.substr(9) == ".\n";
  EXPECT_TRUE(well_formed) << "not an I/O failure stop line: " << last << "\n" << r.out;
  EXPECT_EQ(error, r.exit_code) << r.out;
}

class faults_files : public ::testing::Test {
 protected:
  fault_drive drive;
  std::vector<upload> uploads;

  void SetUp() override {
    drive = make_fault_drive("files");
    std::string make = drive.base + "/make";
    mkdir(make.c_str(), 0755);
    for (int n = 1; n <= 3; ++n) {
      std::string i = std::to_string(n);
      write_file(make + "/P" + i + ".EXE", "MZ program " + i + "\r\n");
      make_with_tool(make, {"zip", "-q", "Z" + i + ".ZIP", "P" + i + ".EXE"});
      upload u;
      u.name = "Z" + i + ".ZIP";
      u.bytes = read_file(make + "/" + u.name);
      u.screened = recommented_bytes(drive, u.name, u.bytes);
      u.passes = true;
      uploads.push_back(u);
    }
    place_uploads(drive, uploads);
  }
  void TearDown() override {
    if (!HasFailure()) remove_fault_drive(drive);
  }

  // No upload lost, nothing half-published: each archive is in the target
  // directory as uploaded or screened, or complete in the destination.
  void expect_nothing_lost(const std::string& target) {
    for (const upload& u : uploads) {
      std::string held = read_file(target + "/" + u.name);
      std::string moved = read_file(drive.files + "/" + u.name);
      bool in_target = path_exists(target + "/" + u.name);
      bool in_destination = path_exists(drive.files + "/" + u.name);
      EXPECT_TRUE(in_target != in_destination) << u.name << " must be in exactly one place";
      if (in_target) {
        EXPECT_TRUE(held == u.bytes || held == u.screened) << u.name << " damaged";
      }
      if (in_destination) {
        EXPECT_EQ(fingerprint(u.screened), fingerprint(moved)) << u.name << " incomplete";
      }
    }
    for (const std::string& entry : folder_entries(drive.files))
      EXPECT_NE('.', entry[0]) << "a hidden copy is left in the destination: " << entry;
  }

  // The fault mended, the next run, unattended, clears away what the
  // stopped one left and moves every upload.
  void expect_next_run_completes() {
    run_outcome r = run_fault_screener(drive, "");
    ASSERT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Dir(s) already present")) << r.out;
    for (const upload& u : uploads) {
      EXPECT_FALSE(path_exists(drive.upload + "/" + u.name)) << u.name;
      EXPECT_EQ(fingerprint(u.screened), fingerprint(read_file(drive.files + "/" + u.name))) << u.name;
    }
  }
};

// What the test does while the screener is stopped at "Proceeding to
// Z2.ZIP". too_late tells that Z2 had already got further than that.
struct pause_context {
  std::string folder;
  std::string moved_to;     // empty: remove the folder
  std::string too_late_if;  // the log holding Z2's entry, or Z2 moved
  bool too_late = false;
};

void take_folder_away(void* context) {
  auto* c = static_cast<pause_context*>(context);
  if (c->moved_to.empty()) {
    c->too_late = read_file(c->too_late_if).find("Results for Z2.ZIP") != std::string::npos;
    remove_tree(c->folder);
  } else {
    c->too_late = path_exists(c->too_late_if);
    rename(c->folder.c_str(), c->moved_to.c_str());
  }
}

kill_point pause_at_second_archive() {
  kill_point when;
  when.line = "Proceeding to Z2.ZIP";
  when.occurrence = 1;
  when.pause_only = true;
  return when;
}

TEST_F(faults_files, log_directory_vanishing_during_the_run_is_an_io_failure_stop) {
  drive.values[11] = "C:\\LOGS\\VORKELT.LOG";
  write_fault_configuration(drive);
  mkdir((drive.c + "/LOGS").c_str(), 0755);
  // Stopped while the second archive begins, the first one's entry written.
  pause_context context{drive.c + "/LOGS", "", drive.c + "/LOGS/VORKELT.LOG"};
  run_outcome r = run_fault_screener(drive, "", pause_at_second_archive(), 120, take_folder_away, &context);
  ASSERT_TRUE(r.triggered) << r.out;
  ASSERT_FALSE(context.too_late) << "Z2.ZIP had its entry before the folder went";
  expect_io_failure_stop(r, 3);
  EXPECT_NE(std::string::npos, r.out.find("Writing logfile entry for Z2.ZIP\n")) << r.out;
  // Z2 was moved before its entry could be written; Z3 waits.
  EXPECT_TRUE(path_exists(drive.files + "/Z2.ZIP"));
  EXPECT_TRUE(path_exists(drive.upload + "/Z3.ZIP"));
  expect_nothing_lost(drive.upload);

  mkdir((drive.c + "/LOGS").c_str(), 0755);
  expect_next_run_completes();
}

TEST_F(faults_files, read_only_log_is_an_io_failure_stop) {
  std::string log = drive.bbs + "/VORKELT.LOG";
  const std::string old_text = "An entry of an earlier run\r\n";
  write_file(log, old_text);
  chmod(log.c_str(), 0444);
  run_outcome r = run_fault_screener(drive, "");
  expect_io_failure_stop(r, 5);
  EXPECT_EQ(old_text, read_file(log)) << "the read-only log was written";
  EXPECT_TRUE(path_exists(drive.files + "/Z1.ZIP"));
  EXPECT_TRUE(path_exists(drive.upload + "/Z2.ZIP"));
  expect_nothing_lost(drive.upload);

  chmod(log.c_str(), 0644);
  expect_next_run_completes();
  EXPECT_EQ(0u, read_file(log).rfind(old_text, 0)) << "the earlier entries must stay";
}

// The comment file is a fifo: the test writes its lines, then removes its
// name before it closes, so the first pass ends and the second pass's open
// finds nothing.
TEST_F(faults_files, comment_file_vanishing_between_the_passes_is_an_io_failure_stop) {
  std::string comment = drive.bbs + "/COMMENT.TXT";
  unlink(comment.c_str());
  ASSERT_EQ(0, mkfifo(comment.c_str(), 0644));
  std::thread writer([&] {
    int fd = open(comment.c_str(), O_WRONLY);  // waits for the screener's first open
    if (fd < 0) return;
    std::string text = fault_comment;
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    unlink(comment.c_str());
    close(fd);
  });
  run_outcome r = run_fault_screener(drive, "", kill_point(), 60);
  writer.join();
  expect_io_failure_stop(r, 2);
  EXPECT_EQ(fault_arj_comment, read_file(drive.bbs + "/ARJCMT.$$$")) << "the first pass is complete";
  EXPECT_EQ(std::string::npos, r.out.find("Proceeding to ")) << "no archive is touched";
  for (const upload& u : uploads) EXPECT_EQ(fingerprint(u.bytes), fingerprint(read_file(drive.upload + "/" + u.name)));
  EXPECT_FALSE(path_exists(drive.upload + "/WORK"));

  write_file(comment, fault_comment);
  expect_next_run_completes();
}

// Taken away while the second archive begins: renamed, so the test can
// show that no upload in it was lost or damaged.
TEST_F(faults_files, target_directory_taken_away_during_a_batch_stops_in_order) {
  pause_context context{drive.upload, drive.c + "/UPLOAD.OLD", drive.files + "/Z2.ZIP"};
  run_outcome r = run_fault_screener(drive, "", pause_at_second_archive(), 120, take_folder_away, &context);
  ASSERT_TRUE(r.triggered) << r.out;
  ASSERT_FALSE(context.too_late) << "Z2.ZIP was moved before the folder went";
  // Either Z2.ZIP was taken for screening before the folder went, and the
  // name of its report can no longer be found (the path through the target
  // directory is gone), or it was gone when its chain began, and the batch
  // stops where it removes its directories.
  bool report_stop = r.exit_code == 3 && r.out.find("\nTesting archive-Z2.ZIP") != std::string::npos &&
                     r.out.find("Runtime error 003 at ") != std::string::npos;
  bool directory_stop = r.exit_code == 3 && r.out.find("Z2.ZIP is gone: nothing to screen\n") != std::string::npos &&
                        r.out.find("Runtime error 003 at ") != std::string::npos;
  EXPECT_TRUE(report_stop || directory_stop) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Moving Z2.ZIP")) << r.out;
  EXPECT_FALSE(path_exists(drive.upload));
  EXPECT_TRUE(path_exists(drive.files + "/Z1.ZIP"));
  expect_nothing_lost(drive.c + "/UPLOAD.OLD");

  ASSERT_EQ(0, rename((drive.c + "/UPLOAD.OLD").c_str(), drive.upload.c_str()));
  expect_next_run_completes();
}

}  // namespace
