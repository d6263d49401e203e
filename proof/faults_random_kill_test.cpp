// The screener SIGKILLed at seeded random moments of a run over a small
// batch of every type (clean, infected and damaged uploads): the screener
// alone, its whole process group, or one process below it. After each
// kill a run to the end, unattended, must leave every upload exactly once
// in the target or the destination directory, nothing infected published,
// nothing of the screener's own left behind, and no later run blocked.
//
// The moments are drawn from the length of an unkilled run on the same
// drive, so they fall anywhere: in the listing, an extraction, the scan,
// the test, a re-comment, a move, a log entry, a batch's end. The seed is
// printed; VORKELT_KILL_SEED replays it (the moments themselves still
// depend on the machine's pace, so a replay comes close, not exact).
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/lha_test_archives.h"
#include "proof/faults_drive.h"
#include "proof/proof_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

// Kills run in shards, each its own ctest case with its own drive, so the
// whole proof takes about one shard's time.
constexpr int shard_count = 8;
constexpr int rounds_per_shard = 36;
// The kinds by turns, a child kill twice as often: about one moment in
// six finds no process below the screener to strike.
const int kind_turns[] = {0, 1, 2, 2};
// Of each kind, per shard (56 over the shards): a moment drawn after the
// run's end is drawn again, but a child kill that finds no process below
// the screener strikes nothing.
constexpr int fewest_struck_per_kind = 7;

const kill_target kill_kinds[] = {kill_screener, kill_group, kill_descendant};
const char* const kill_kind_names[] = {"screener", "group", "child"};

std::string program_text(int n) { return "MZ program " + std::to_string(n) + " of the random kills\r\n"; }

// The uploads of this process and the drive they were made on: made once,
// removed after the last test.
class random_kill_upload_environment : public ::testing::Environment {
 public:
  fault_drive maker;
  std::vector<upload> uploads;
  void TearDown() override {
    if (!maker.base.empty()) remove_fault_drive(maker);
  }
};
random_kill_upload_environment* const made_uploads = static_cast<random_kill_upload_environment*>(
    ::testing::AddGlobalTestEnvironment(new random_kill_upload_environment));

// One batch of every type, small enough that a run takes about a second:
// clean uploads, an infected one for zip, .lzh and ARJ, a damaged one,
// made with the real tools where they can make the type and with our
// builders for .lzh; .pak and .sdn are ARC archives under those names.
const std::vector<upload>& random_kill_uploads() {
  std::vector<upload>& uploads = made_uploads->uploads;
  fault_drive& maker = made_uploads->maker;
  if (!uploads.empty()) return uploads;
  maker = make_fault_drive("random-kill-uploads");
  std::string make = maker.base + "/make";
  mkdir(make.c_str(), 0755);
  for (int n = 1; n <= 6; ++n) write_file(make + "/P" + std::to_string(n) + ".EXE", program_text(n));
  const std::string readme = "Read me first.\r\n";
  write_file(make + "/README.TXT", readme);
  write_file(make + "/GAME.EXE", eicar_text());

  auto add = [&](const std::string& name, const std::string& bytes) {
    upload u;
    u.name = name;
    u.bytes = bytes;
    u.passes = name.find("VIR") == std::string::npos && name.find("BAD") == std::string::npos;
    if (name.find("BAD") != std::string::npos) u.bytes = damaged(u.bytes, "program 6 of the random");
    u.screened = recommented_bytes(maker, u.name, u.bytes);
    uploads.push_back(u);
  };
  auto made = [&](const std::string& name, const std::vector<std::string>& argv) {
    make_with_tool(make, argv);
    add(name, read_file(make + "/" + name));
  };
  const std::vector<std::string> arj = {"arj", "a", "-+", "-i", "-y"};
  auto arj_of = [&](const std::string& name, const std::vector<std::string>& rest) {
    std::vector<std::string> argv = arj;
    argv.push_back(name);
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  };
  made("Z1.ZIP", {"zip", "-q", "Z1.ZIP", "P1.EXE", "README.TXT"});
  made("Z2.ZIP", {"zip", "-q", "Z2.ZIP", "P2.EXE", "README.TXT"});
  made("ZVIR.ZIP", {"zip", "-q", "ZVIR.ZIP", "GAME.EXE", "README.TXT"});
  made("ZBAD.ZIP", {"zip", "-q", "-0", "ZBAD.ZIP", "P6.EXE", "README.TXT"});
  add("L1.LZH", formats::lzh_member(0, "P3.EXE", program_text(3)) + formats::lzh_member(2, "README.TXT", readme) +
                    std::string(1, '\0'));
  add("LVIR.LZH", formats::lzh_member(1, "GAME.EXE", eicar_text()) + std::string(1, '\0'));
  add("LBAD.LZH", formats::lzh_member(1, "P6.EXE", program_text(6)) + std::string(1, '\0'));
  made("A1.ARC", {"arc", "a", "A1.ARC", "P4.EXE", "README.TXT"});
  made("ABAD.ARC", {"arc", "as", "ABAD.ARC", "P6.EXE", "README.TXT"});
  made("K1.PAK", {"arc", "a", "K1.PAK", "P5.EXE", "README.TXT"});
  made("J1.ARJ", arj_of("J1.ARJ", {"P1.EXE", "README.TXT"}));
  made("JVIR.ARJ", arj_of("JVIR.ARJ", {"GAME.EXE", "README.TXT"}));
  made("JBAD.ARJ", arj_of("JBAD.ARJ", {"-m0", "P6.EXE", "README.TXT"}));
  made("S1.SDN", {"arc", "a", "S1.SDN", "P2.EXE", "README.TXT"});
  return uploads;
}

// The start directory as the drive made it: what a round's runs leave
// there is judged against what an unkilled run leaves.
const std::set<std::string> drive_start_files = {"COMMENT.TXT", "VORKELT.CFG"};

void empty_folder(const std::string& folder, const std::set<std::string>& keep = {}) {
  for (const std::string& entry : folder_entries(folder))
    if (keep.count(entry) == 0) remove_tree(folder + "/" + entry);
}

// A fresh round on the shard's drive: nothing of an earlier round's runs
// (the log, the held record, the published uploads) reaches into it.
void start_round(const fault_drive& drive, const std::vector<upload>& uploads) {
  empty_folder(drive.upload);
  empty_folder(drive.files);
  empty_folder(drive.bbs, drive_start_files);
  place_uploads(drive, uploads);
}

std::set<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> entries = folder_entries(folder);
  return std::set<std::string>(entries.begin(), entries.end());
}

unsigned long long kill_seed() {
  if (const char* text = std::getenv("VORKELT_KILL_SEED"); text != nullptr && *text != '\0')
    return std::strtoull(text, nullptr, 0);
  std::random_device device;
  return (static_cast<unsigned long long>(device()) << 32) | device();
}

// What a round was, for its replay.
std::string describe_round(unsigned long long seed, int shard, int round, int kind, double moment,
                           const run_outcome& r) {
  std::ostringstream text;
  text << "VORKELT_KILL_SEED=" << seed << " shard " << shard << " round " << round << ": kill " << kill_kind_names[kind]
       << " at " << moment << " s";
  if (r.triggered) text << " (came at " << r.kill_seconds << " s, after the line '" << r.last_line << "')";
  if (kill_kinds[kind] == kill_descendant)
    text << (r.descendants > 0 ? ", struck " + r.struck : std::string(", nothing below the screener to strike"));
  return text.str();
}

// The first word of a command line after the process id, without its
// folder: which program a child kill struck.
std::string program_name(const std::string& command_line) {
  std::istringstream words(command_line);
  std::string pid;
  std::string program;
  words >> pid >> program;
  // A process on its way out has no command line left.
  return program.empty() ? "(ending)" : program.substr(program.rfind('/') + 1);
}

// Whether a run went on to its end: it took up every upload and ended
// well.
bool went_through(const run_outcome& r, const std::vector<upload>& uploads) {
  return r.exit_code == 0 && r.out.find("Runtime error") == std::string::npos &&
         count_occurrences(r.out, "Proceeding to ") == uploads.size();
}

class faults_random_kill : public ::testing::TestWithParam<int> {};

TEST_P(faults_random_kill, every_upload_survives_kills_at_random_moments) {
  const int shard = GetParam();
  const std::vector<upload>& uploads = random_kill_uploads();
  ASSERT_EQ(14u, uploads.size());
  const unsigned long long seed = kill_seed();
  std::printf("random kills: VORKELT_KILL_SEED=%llu, shard %d of %d\n", seed, shard, shard_count);
  RecordProperty("kill_seed", std::to_string(seed));
  auto shard_started = std::chrono::steady_clock::now();
  fault_drive drive = make_fault_drive("random-kill-" + std::to_string(shard));

  // An unkilled run gives the first span of the moments and what a run
  // leaves in the start directory. The span follows the machine's pace:
  // every later run that goes to its end on its own measures it again.
  start_round(drive, uploads);
  auto started = std::chrono::steady_clock::now();
  run_outcome whole = run_fault_screener(drive, "");
  double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(whole.timed_out) << whole.out;
  ASSERT_EQ(0, whole.exit_code) << whole.out;
  expect_screened_once(drive, uploads);
  ASSERT_FALSE(HasFailure()) << whole.out;
  const std::set<std::string> run_start_files = entries_of(drive.bbs);

  int struck[3] = {0, 0, 0};
  int ended_first = 0;       // moments drawn again: the run was over before they came
  int nothing_below = 0;     // a child kill found no process below the screener
  std::string stopped_runs;  // child kills after which the killed run stopped before its end
  std::map<std::string, int> struck_programs;
  for (int round = 0; round < rounds_per_shard; ++round) {
    std::seed_seq round_seed = {static_cast<unsigned>(seed >> 32), static_cast<unsigned>(seed),
                                static_cast<unsigned>(shard), static_cast<unsigned>(round)};
    std::mt19937 random(round_seed);
    const int kind = kind_turns[(round + shard) % std::size(kind_turns)];
    kill_point k;
    k.target = kill_kinds[kind];
    run_outcome killed;
    // A moment after the run's end strikes nothing: the round draws its
    // next moment, a few times at most.
    for (int draw = 0; draw < 3; ++draw) {
      k.after_seconds = std::uniform_real_distribution<double>(0, span)(random);
      k.pick = static_cast<unsigned>(random());
      start_round(drive, uploads);
      started = std::chrono::steady_clock::now();
      killed = run_fault_screener(drive, "", k);
      double length = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      ASSERT_FALSE(killed.timed_out) << describe_round(seed, shard, round, kind, k.after_seconds, killed) << "\n"
                                     << killed.out;
      if (went_through(killed, uploads)) span = length;
      if (killed.triggered && (k.target == kill_descendant || killed.signal == SIGKILL)) break;
      ++ended_first;
    }
    const std::string round_text = describe_round(seed, shard, round, kind, k.after_seconds, killed);
    bool hit = false;
    if (k.target == kill_descendant && killed.triggered) {
      hit = killed.descendants > 0;
      if (hit) ++struck_programs[program_name(killed.struck)];
      if (!hit) ++nothing_below;
      // A dead tool may stop the run before its end (what it left in the
      // work directory, or the report it never wrote): listed, and the
      // next run must go on from there.
      if (!went_through(killed, uploads))
        stopped_runs += " round " + std::to_string(round) + " (" + program_name(killed.struck) + " struck after '" +
                        killed.last_line + "', the run ended with " + std::to_string(killed.exit_code) + " after '" +
                        last_console_line(killed.out) + "')";
    } else {
      hit = killed.signal == SIGKILL;
    }
    if (hit) ++struck[kind];
    // A tool that died under an upload held it, or left its re-comment
    // undone; a kill of the screener holds nothing: the next run screens
    // whatever it had taken.
    const int may_be_unfinished = k.target == kill_descendant && hit ? 1 : 0;
    expect_nothing_lost(drive, uploads, "after the kill", may_be_unfinished);

    // Unattended: nothing a stopped run left asks a question or stops the
    // next run.
    run_outcome after = run_fault_screener(drive, "");
    ASSERT_FALSE(after.timed_out) << round_text << "\n" << after.out;
    EXPECT_EQ(0, after.exit_code) << after.out;
    EXPECT_EQ(std::string::npos, after.out.find("Runtime error")) << after.out;
    EXPECT_EQ(std::string::npos, after.out.find("Dir(s) already present")) << after.out;
    expect_screened_once(drive, uploads, may_be_unfinished);
    for (const std::string& entry : folder_entries(drive.bbs))
      EXPECT_TRUE(run_start_files.count(entry) != 0) << "left in the start directory: " << entry;
    ASSERT_FALSE(HasFailure()) << round_text << "\nthe drive is kept: " << drive.base << "\nthe killed run:\n"
                               << killed.out << "\nthe run after it:\n"
                               << after.out;
  }

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shard_started).count();
  std::string programs;
  for (const auto& [name, count] : struck_programs) programs += " " + name + " " + std::to_string(count);
  std::printf(
      "random kills, shard %d: %d rounds in %.1f s (the last unkilled run %.2f s); struck: screener %d, group %d, "
      "child %d; no child alive %d, moments after the run's end drawn again %d; children struck:%s; runs stopped by a "
      "child's death:%s\n",
      shard, rounds_per_shard, seconds, span, struck[0], struck[1], struck[2], nothing_below, ended_first,
      programs.c_str(), stopped_runs.empty() ? " none" : stopped_runs.c_str());
  for (int kind = 0; kind < 3; ++kind) {
    RecordProperty(std::string("struck_") + kill_kind_names[kind], struck[kind]);
    EXPECT_GE(struck[kind], fewest_struck_per_kind) << "too few kills of the " << kill_kind_names[kind] << " struck";
  }
  if (!HasFailure()) remove_fault_drive(drive);
}

INSTANTIATE_TEST_SUITE_P(shards, faults_random_kill, ::testing::Range(0, shard_count));

}  // namespace
