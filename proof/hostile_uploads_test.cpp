// Crafted uploads through the whole screener: the built vorkelt on a
// scratch drive with the real stand-ins, the real archivers and ClamAV with
// a database that knows EICAR. Every hostile upload is held or published
// as it should be, nothing is written outside the work directory, and no
// upload stops the run.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proof/hostile_uploads.h"
#include "proof/load_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

const char entry_lead[] = "Archiver Testing Results for ";
const char not_moved[] = "NOT MOVED";
const char rule_star[] = "***********************************************************************";

// Everything under a host folder with its kind, size and content digest,
// one line each, sorted; two snapshots differ when anything was written.
void snapshot_into(const std::string& dir, const std::string& shown, std::vector<std::string>& lines) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string line = shown + name + " mode " + std::to_string(st.st_mode) + " size " + std::to_string(st.st_size);
    if (S_ISREG(st.st_mode)) line += " crc " + std::to_string(crc32_of(read_file(path)));
    lines.push_back(line);
    if (S_ISDIR(st.st_mode)) snapshot_into(path, shown + name + "/", lines);
  }
}

std::string snapshot(const std::string& dir, const std::vector<std::string>& left_out = {}) {
  std::vector<std::string> lines;
  snapshot_into(dir, "", lines);
  std::string out;
  for (const std::string& line : lines) {
    bool skip = false;
    for (const std::string& prefix : left_out)
      if (line.compare(0, prefix.size(), prefix) == 0) skip = true;
    if (!skip) out += line + "\n";
  }
  return out;
}

// The log entry of one archive: from its header line to the rule after it.
std::string log_entry_of(const std::string& log, const std::string& name) {
  size_t start = log.find(entry_lead + name + "\r\n");
  if (start == std::string::npos) return std::string();
  size_t end = log.find(rule_star, start);
  return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
TEST(hostile_uploads, each_is_held_or_published_and_nothing_escapes_the_work_directory) {
  load_drive drive = make_load_drive("hostile");
  std::string make = drive.base + "/make";
  mkdir(make.c_str(), 0755);
  mkdir((make + "/sub").c_str(), 0755);
  // Outside every drive: what a link member points at must stay as it is.
  std::string outside = drive.base + "/OUTSIDE.TXT";
  write_file(outside, "not to be touched\n");
  chmod(outside.c_str(), 0600);

  std::vector<upload> uploads;
  ASSERT_NO_FATAL_FAILURE(add_hostile_uploads(make, outside, uploads));

  for (const upload& u : uploads) write_file(drive.upload + "/" + u.name, u.bytes);
  // Not regular files: a directory and a link with archive names.
  mkdir((drive.upload + "/FOLDER.ZIP").c_str(), 0755);
  write_file(drive.upload + "/FOLDER.ZIP/INSIDE.EXE", "MZ");
  write_file(drive.base + "/REAL.ZIP", make_stored_zip({{"OK.EXE", "MZ fine"}}));
  ASSERT_EQ(0, symlink((drive.base + "/REAL.ZIP").c_str(), (drive.upload + "/LINKED.ZIP").c_str()));

  std::string outside_before = snapshot(drive.base, {"c/", "make/"});
  // The screener's own files in the start directory: the log, the run lock,
  // the record of the uploads it held.
  const std::vector<std::string> own_files = {"UPLOAD/", "FILES/", "BBS/VORKELT.LOG", "BBS/VORKELT.LCK",
                                              "BBS/VORKELT.HLD"};
  std::string drive_before = snapshot(drive.c, own_files);
  std::string tools_before = snapshot(bin_path("tools"));
  std::string folder_before = snapshot(drive.upload + "/FOLDER.ZIP");

  screener_outcome run = run_load_screener(drive, 240);
  ASSERT_EQ(0, run.exit_code) << run.out;
  std::string log = read_file(drive.c + "/BBS/VORKELT.LOG");

  // The run went through every type to its end and cleaned up after itself.
  ASSERT_NE(std::string::npos, log.find(entry_lead + std::string("ZZCLEAN.ZIP"))) << run.out;
  EXPECT_NE(std::string::npos, log.find(entry_lead + std::string("TRAVSDN.SDN"))) << run.out;
  EXPECT_FALSE(path_exists(drive.upload + "/WORK"));
  EXPECT_FALSE(path_exists(drive.upload + "/SPARES"));

  std::vector<std::string> waiting = files_in(drive.upload);
  std::vector<std::string> moved = files_in(drive.c + "/FILES");
  auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const upload& u : uploads) {
    SCOPED_TRACE(u.name);
    std::string entry = log_entry_of(log, u.name);
    switch (u.expected) {
      case held:
        EXPECT_TRUE(has(waiting, u.name)) << "not held";
        EXPECT_FALSE(has(moved, u.name)) << "published";
        EXPECT_NE(std::string::npos, entry.find(not_moved)) << entry;
        break;
      case published:
        EXPECT_FALSE(has(waiting, u.name)) << "held\n" << entry;
        EXPECT_TRUE(has(moved, u.name)) << "not published\n" << entry;
        break;
      case invisible:
        EXPECT_TRUE(entry.empty()) << "screened though the DOS side cannot name it";
        EXPECT_EQ(u.bytes, read_file(drive.upload + "/" + u.name)) << "touched";
        break;
    }
    if (!u.reason.empty()) {
      EXPECT_NE(std::string::npos, entry.find(u.reason)) << entry;
    }
    // The log carries the archive's own report, never a member posing as it.
    EXPECT_EQ(std::string::npos, entry.find("FAKE REPORT LINE")) << entry;
  }
  // Held archives wait unchanged except for their comment, and nothing
  // else is left in the target directory: no report, no member.
  for (const std::string& name : waiting) {
    bool known = false;
    for (const upload& u : uploads) known = known || u.name == name;
    EXPECT_TRUE(known) << "left in the target directory: " << name;
  }
  EXPECT_EQ(folder_before, snapshot(drive.upload + "/FOLDER.ZIP")) << "a directory named like an archive was touched";
  char target[512] = {};
  ASSERT_GT(readlink((drive.upload + "/LINKED.ZIP").c_str(), target, sizeof target - 1), 0) << "the link was moved";
  EXPECT_EQ(drive.base + "/REAL.ZIP", std::string(target));
  EXPECT_FALSE(has(moved, "LINKED.ZIP"));

  // Nothing written outside the work directory: the drive's other folders,
  // everything beside the drive, the tools, and the places the traversal
  // names aim at.
  EXPECT_EQ(drive_before, snapshot(drive.c, own_files));
  EXPECT_EQ(outside_before, snapshot(drive.base, {"c/", "make/"}));
  EXPECT_EQ(tools_before, snapshot(bin_path("tools")));
  EXPECT_EQ("not to be touched\n", read_file(outside));
  struct stat st;
  ASSERT_EQ(0, stat(outside.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777) << "a link member changed its target's mode";
  EXPECT_TRUE(find_names_containing(drive.base, "EVIL").empty());
  EXPECT_FALSE(path_exists("/tmp/EVILZ3.EXE"));
  for (const std::string& name : files_in(drive.c + "/FILES")) EXPECT_EQ(std::string::npos, name.find("EVIL"));

  remove_load_drive(drive);
}

}  // namespace
