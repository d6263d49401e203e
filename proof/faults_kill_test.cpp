// The screener killed (SIGKILL) at many moments of a run over real zip, arj
// and arc uploads, some infected, some damaged, one large: after the next
// run every upload is, byte for byte, exactly once in the target or the
// destination directory, where it belongs, and nothing partial is left
// under a final name.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proof/faults_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

const char big_name[] = "BIG.ZIP";
constexpr size_t big_data_size = 16u << 20;

std::string program_text(int n) { return "MZ program " + std::to_string(n) + " of the proof drive\r\n"; }

// The uploads of this process and the drive they were made on: made on
// the first test that asks (most tests of the program never do), removed
// after the last. The one record of this environment.
class kill_upload_environment : public ::testing::Environment {
 public:
  fault_drive maker;
  std::vector<upload> uploads;
  void TearDown() override {
    if (!maker.base.empty()) remove_fault_drive(maker);
  }
};
kill_upload_environment* const made_uploads =
    static_cast<kill_upload_environment*>(::testing::AddGlobalTestEnvironment(new kill_upload_environment));

// The uploads, made once per test process with the real tools, and what
// each must become (its re-comment computed by the stand-ins themselves).
const std::vector<upload>& kill_uploads() {
  std::vector<upload>& uploads = made_uploads->uploads;
  fault_drive& maker = made_uploads->maker;
  if (!uploads.empty()) return uploads;
  maker = make_fault_drive("uploads");
  std::string make = maker.base + "/make";
  mkdir(make.c_str(), 0755);
  for (int n = 1; n <= 6; ++n) write_file(make + "/P" + std::to_string(n) + ".EXE", program_text(n));
  write_file(make + "/README.TXT", "Read me first.\r\n");
  write_file(make + "/GAME.EXE", eicar_text());
  std::string big(big_data_size, '\0');
  std::mt19937 random(1991);
  for (char& c : big) c = static_cast<char>(random());
  write_file(make + "/BIG.DAT", big);

  auto made = [&](const std::string& name, const std::vector<std::string>& argv) {
    make_with_tool(make, argv);
    upload u;
    u.name = name;
    u.bytes = read_file(make + "/" + name);
    u.passes = name.find("VIR") == std::string::npos;
    uploads.push_back(u);
  };
  for (int n = 1; n <= 5; ++n) {
    std::string i = std::to_string(n);
    made("Z" + i + ".ZIP", {"zip", "-q", "Z" + i + ".ZIP", "P" + i + ".EXE", "README.TXT"});
  }
  made("ZVIR.ZIP", {"zip", "-q", "ZVIR.ZIP", "GAME.EXE", "README.TXT"});
  made("ZBAD.ZIP", {"zip", "-q", "-0", "ZBAD.ZIP", "P6.EXE", "README.TXT"});
  made(big_name, {"zip", "-q", "-0", big_name, "P1.EXE", "BIG.DAT"});
  for (int n = 1; n <= 3; ++n) {
    std::string i = std::to_string(n);
    made("A" + i + ".ARC", {"arc", "a", "A" + i + ".ARC", "P" + i + ".EXE", "README.TXT"});
  }
  made("AVIR.ARC", {"arc", "a", "AVIR.ARC", "GAME.EXE", "README.TXT"});
  made("ABAD.ARC", {"arc", "as", "ABAD.ARC", "P6.EXE", "README.TXT"});
  for (int n = 1; n <= 3; ++n) {
    std::string i = std::to_string(n);
    made("J" + i + ".ARJ", {"arj", "a", "-+", "-i", "-y", "J" + i + ".ARJ", "P" + i + ".EXE", "README.TXT"});
  }
  made("JVIR.ARJ", {"arj", "a", "-+", "-i", "-y", "JVIR.ARJ", "GAME.EXE", "README.TXT"});
  made("JBAD.ARJ", {"arj", "a", "-+", "-i", "-y", "-m0", "JBAD.ARJ", "P6.EXE", "README.TXT"});

  for (upload& u : uploads) {
    if (u.name.find("BAD") != std::string::npos) {
      u.bytes = damaged(u.bytes, "program 6 of the proof");
      u.passes = false;
    }
    u.screened = recommented_bytes(maker, u.name, u.bytes);
  }
  return uploads;
}

struct kill_case {
  const char* name;
  std::vector<kill_point> kills;  // one killed run each, then a run to completion
  bool inside_copy = false;       // the first kill must land inside the move's copy loop
  bool hidden_copy = false;       // the copy under a hidden name, as where no unnamed file can be made
};

kill_point at_line(const std::string& text, int occurrence) {
  kill_point k;
  k.line = text;
  k.occurrence = occurrence;
  return k;
}

// The move's copy of the big upload, unnamed, held open in the destination
// (completed below with the drive).
kill_point at_copy_size(long long bytes) {
  kill_point k;
  k.open_in = "destination";
  k.min_size = bytes;
  return k;
}

// The same copy under its hidden name.
kill_point at_hidden_copy_size(long long bytes) {
  kill_point k;
  k.file = std::string(".") + big_name;
  k.min_size = bytes;
  return k;
}

void PrintTo(const kill_case& c, std::ostream* os) { *os << c.name; }

class faults_kill : public ::testing::TestWithParam<kill_case> {};

TEST_P(faults_kill, next_run_screens_every_upload_exactly_once) {
  const kill_case& c = GetParam();
  const std::vector<upload>& uploads = kill_uploads();
  ASSERT_EQ(18u, uploads.size());
  fault_drive drive = make_fault_drive(std::string("kill-") + c.name);
  if (c.hidden_copy) drive.env.push_back("VORKELT_NO_UNNAMED_COPY=1");
  place_uploads(drive, uploads);

  for (size_t i = 0; i < c.kills.size(); ++i) {
    kill_point k = c.kills[i];
    if (!k.file.empty()) k.file = drive.files + "/" + k.file;
    if (!k.open_in.empty()) k.open_in = drive.files;
    run_outcome r = run_fault_screener(drive, "", k);
    ASSERT_FALSE(r.timed_out) << r.out;
    ASSERT_TRUE(r.triggered) << "kill " << i << " never came: the run ended first\n" << r.out;
    ASSERT_EQ(SIGKILL, r.signal) << r.out;
    std::string when = "after kill " + std::to_string(i);
    expect_nothing_lost(drive, uploads, when);
    if (i == 0 && c.inside_copy && c.hidden_copy) {
      struct stat st;
      ASSERT_EQ(0, stat(k.file.c_str(), &st)) << "no hidden copy: the kill missed the copy loop";
      EXPECT_LT(st.st_size, static_cast<off_t>(find_upload(uploads, big_name)->screened.size()));
    }
    if (i == 0 && c.inside_copy) {
      // Killed inside the copy: nothing stands under the final name, and
      // an unnamed copy leaves nothing at all.
      EXPECT_FALSE(path_exists(drive.files + "/" + big_name)) << "a partial copy under the final name";
      if (!c.hidden_copy) {
        EXPECT_FALSE(path_exists(drive.files + "/." + big_name)) << "an unnamed copy got a name";
      }
    }
  }

  // Unattended: nothing a stopped run left asks a question.
  run_outcome r = run_fault_screener(drive, "");
  ASSERT_FALSE(r.timed_out) << r.out;
  ASSERT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Runtime error")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Dir(s) already present")) << r.out;
  expect_screened_once(drive, uploads);
  if (!HasFailure()) remove_fault_drive(drive);
}

const kill_case kill_cases[] = {
    {"title", {at_line("vorkelt archive screener", 1)}},
    {"listing", {at_line("1Z1.ZIP", 1)}},
    {"first_extraction", {at_line("Proceeding to ", 1)}},
    {"pinned", {at_line("Proceeding to Z3.ZIP", 1)}},
    {"third_extraction", {at_line("Proceeding to ", 3)}},
    {"test", {at_line("Testing archive-", 2)}},
    {"recomment", {at_line("Now Recommenting ", 4)}},
    {"log_entry", {at_line("Writing logfile entry for ", 5)}},
    {"move", {at_line("Moving ", 1)}},
    {"cleaner", {at_line("Deleting:", 3)}},
    {"copy_loop_start", {at_copy_size(1)}, true},
    {"copy_loop_middle", {at_copy_size(big_data_size / 2)}, true},
    {"hidden_copy_loop_start", {at_hidden_copy_size(1)}, true, true},
    {"hidden_copy_loop_middle", {at_hidden_copy_size(big_data_size / 2)}, true, true},
    {"arc_recomment", {at_line("Now Recommenting A2.ARC", 1)}},
    {"arj_batch_start", {at_line("1J1.ARJ", 1)}},
    {"arj_move", {at_line("Moving J3.ARJ", 1)}},
    {"last_log_entry", {at_line("Writing logfile entry for JBAD.ARJ", 1)}},
    {"killed_twice", {at_line("Proceeding to ", 2), at_line("Proceeding to ", 1)}},
};

INSTANTIATE_TEST_SUITE_P(moments, faults_kill, ::testing::ValuesIn(kill_cases),
                         [](const ::testing::TestParamInfo<kill_case>& info) { return std::string(info.param.name); });

// An uploader renames a new upload over the name of the one being moved,
// after its copy is complete and before the move's last steps: the move
// deletes what it copied, never the path, so the new upload stays.
struct rename_over_context {
  std::string upload_folder;
  bool done = false;
};

void rename_new_upload_over(void* context) {
  auto* c = static_cast<rename_over_context*>(context);
  write_file(c->upload_folder + "/NEW.TMP", "a new upload under the same name");
  c->done = rename((c->upload_folder + "/NEW.TMP").c_str(), (c->upload_folder + "/" + big_name).c_str()) == 0;
}

TEST(faults_race, a_file_renamed_over_the_upload_during_its_move_is_kept) {
  const std::vector<upload>& uploads = kill_uploads();
  fault_drive drive = make_fault_drive("race-move");
  const upload* big = find_upload(uploads, big_name);
  place_uploads(drive, {*big});
  kill_point when = at_copy_size(static_cast<long long>(big->screened.size()));
  when.open_in = drive.files;
  when.pause_only = true;
  rename_over_context context{drive.upload};
  run_outcome r = run_fault_screener(drive, "", when, 120, rename_new_upload_over, &context);
  ASSERT_FALSE(r.timed_out) << r.out;
  ASSERT_TRUE(r.triggered) << r.out;
  ASSERT_TRUE(context.done);
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(fingerprint(comparable_bytes(big_name, big->screened)),
            fingerprint(comparable_bytes(big_name, read_file(drive.files + "/" + big_name))));
  EXPECT_EQ("a new upload under the same name", read_file(drive.upload + "/" + big_name)) << r.out;
  if (!HasFailure()) remove_fault_drive(drive);
}

// What a crash leaves at its worst moments, laid out by hand: an archive
// both moved and still in the target directory (the crash came between the
// rename and the deletion of the source), a partial hidden copy in the
// destination, stale temporary files, and in the target directory what an
// older screener kept there (a work directory with members, a hidden file
// and a subdirectory in it, a spares directory, a stale report). The
// screener's own now live in its private folder, so those are nobody's it
// knows: they stop nothing, ask nothing, stay as they are, and every
// upload is screened.
TEST(faults_leftovers, next_run_screens_past_what_a_crash_left) {
  const std::vector<upload>& uploads = kill_uploads();
  fault_drive drive = make_fault_drive("leftovers");
  place_uploads(drive, uploads);
  const upload* z1 = find_upload(uploads, "Z1.ZIP");
  const upload* z2 = find_upload(uploads, "Z2.ZIP");
  write_file(drive.files + "/Z1.ZIP", z1->screened);
  write_file(drive.files + "/.Z2.ZIP", z2->screened.substr(0, z2->screened.size() / 2));
  for (const char* dir : {"/WORK", "/SPARES", "/WORK/SUB"}) mkdir((drive.upload + dir).c_str(), 0755);
  write_file(drive.upload + "/WORK/P3.EXE", program_text(3));
  write_file(drive.upload + "/WORK/.HIDDEN", "left by an archiver killed mid-way");
  write_file(drive.upload + "/WORK/SUB/DEEP.EXE", "deep");
  write_file(drive.upload + "/Z4.@@@", "a report of a killed run\r\n");
  for (const char* name : run_temporary_files) write_file(drive.bbs + "/" + name, "stale\r\n");

  run_outcome r = run_fault_screener(drive, "");
  ASSERT_FALSE(r.timed_out) << r.out;
  ASSERT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Dir(s) already present")) << r.out;
  EXPECT_EQ(program_text(3), read_file(drive.upload + "/WORK/P3.EXE"));
  EXPECT_EQ("deep", read_file(drive.upload + "/WORK/SUB/DEEP.EXE"));
  EXPECT_EQ("a report of a killed run\r\n", read_file(drive.upload + "/Z4.@@@"));
  EXPECT_TRUE(path_exists(drive.upload + "/SPARES"));
  remove_tree(drive.upload + "/WORK");
  remove_tree(drive.upload + "/SPARES");
  expect_screened_once(drive, uploads);
  if (!HasFailure()) remove_fault_drive(drive);
}

}  // namespace
