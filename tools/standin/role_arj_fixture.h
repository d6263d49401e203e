// The ARJ role tests' shared fixture: a scratch drive with the built ARJ
// stand-in run on it, archives made by the real arj, and the EICAR
// database for the SCAN stand-in.
#ifndef VORKELT_TOOLS_STANDIN_ROLE_ARJ_FIXTURE_H
#define VORKELT_TOOLS_STANDIN_ROLE_ARJ_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tools/standin/standin_test_support.h"

std::vector<unsigned char> bytes_of(const std::string& s);

struct ArjRole : ::testing::Test {
  standin_drive drive = make_standin_drive("arj");
  void TearDown() override { test_support::remove_tree(drive.root); }

  // An archive made by arj itself (stored, so a flipped byte is a CRC error).
  std::string real_arj(const std::vector<member>& files, const std::vector<std::string>& options = {}) {
    std::string src = drive.root + "/src";
    std::vector<std::string> argv = {"arj", "a", "-+", "-i", "-y", "-m0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(drive.root + "/MADE.ARJ");
    for (const member& f : files) {
      test_support::write_file(src + "/" + f.name, f.data);
      argv.push_back(f.name);
    }
    child_result made = run_tool(src, argv);
    EXPECT_EQ(0, made.exit_code) << made.out;
    test_support::remove_tree(src);
    std::string bytes = test_support::read_file(drive.root + "/MADE.ARJ");
    unlink((drive.root + "/MADE.ARJ").c_str());
    return bytes;
  }
  child_result extract(const std::vector<std::string>& masks = {"*.com", "*.exe", "*.ovr"}) {
    std::vector<std::string> args = {"e", "C:\\UPLOAD\\FOO.ARJ", "\\UPLOAD\\WORK\\"};
    args.insert(args.end(), masks.begin(), masks.end());
    return run_standin(drive, "arj.exe", args);
  }
  child_result test() { return run_standin(drive, "arj.exe", {"t", "C:\\UPLOAD\\FOO.ARJ"}); }

  // An archive made as on DOS ("arj a -2d -e": no folders kept), stored, from
  // files written under the given paths, in that order.
  std::string dos_arj(const std::vector<member>& files, const std::vector<std::string>& options = {}) {
    std::vector<std::string> volumes = dos_arj_volumes(files, options);
    return volumes.empty() ? std::string() : volumes[0];
  }
  // The same with more options, every volume written (FOO.ARJ, FOO.A01 ...).
  std::vector<std::string> dos_arj_volumes(const std::vector<member>& files, const std::vector<std::string>& options) {
    std::string src = drive.root + "/dsrc";
    std::vector<std::string> argv = {"arj", "a", "-+", "-i", "-y", "-2d", "-e", "-m0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("MADE.ARJ");
    for (const member& f : files) {
      test_support::write_file(src + "/" + f.name, f.data);
      argv.push_back(f.name);
    }
    child_result made = run_tool(src, argv);
    EXPECT_EQ(0, made.exit_code) << made.out;
    std::vector<std::string> volumes = {test_support::read_file(src + "/MADE.ARJ")};
    for (int n = 1; test_support::path_exists(src + "/MADE.A" + std::string(n < 10 ? "0" : "") + std::to_string(n));
         ++n)
      volumes.push_back(test_support::read_file(src + "/MADE.A" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
    test_support::remove_tree(src);
    return volumes;
  }
  // A chapter archive made by arj itself: one "arj ac" (as on DOS, stored)
  // per chapter, of the files given for it. A file whose data changed is
  // written anew with a later time, and arj stores it again; one left as it
  // was keeps its entry, which then belongs to that chapter too.
  std::string chapter_arj(const std::vector<std::vector<member>>& chapters) {
    std::string src = drive.root + "/csrc";
    std::map<std::string, std::string> written;
    for (size_t chapter = 0; chapter < chapters.size(); ++chapter) {
      std::vector<std::string> argv = {"arj", "ac", "-+", "-i", "-y", "-2d", "-e", "-m0", "MADE.ARJ"};
      for (const member& f : chapters[chapter]) {
        argv.push_back(f.name);
        auto was = written.find(f.name);
        if (was != written.end() && was->second == f.data) continue;
        written[f.name] = f.data;
        test_support::write_file(src + "/" + f.name, f.data);
        // 1 January 2025, 10:00, a minute later for each chapter.
        struct timespec times[2] = {{1735725600 + 60 * static_cast<time_t>(chapter), 0},
                                    {1735725600 + 60 * static_cast<time_t>(chapter), 0}};
        EXPECT_EQ(0, utimensat(AT_FDCWD, (src + "/" + f.name).c_str(), times, 0));
      }
      child_result made = run_tool(src, argv);
      EXPECT_EQ(0, made.exit_code) << made.out;
    }
    std::string bytes = test_support::read_file(src + "/MADE.ARJ");
    test_support::remove_tree(src);
    return bytes;
  }
  // An archive made as on DOS, then given comments by arj itself: the
  // archive's from archive_comment, every member's from member_comment
  // (none when empty).
  std::string commented_arj(const std::vector<member>& files, const std::string& archive_comment,
                            const std::string& member_comment) {
    std::string made = dos_arj(files);
    std::string dir = drive.root + "/msrc";
    test_support::write_file(dir + "/MADE.ARJ", made);
    std::vector<std::string> argv = {"arj", "c", "-+", "-i", "-y", "MADE.ARJ"};
    if (!archive_comment.empty()) {
      test_support::write_file(dir + "/ARCHIVE.CMT", archive_comment);
      argv.push_back("-zARCHIVE.CMT");
    }
    if (!member_comment.empty()) {
      test_support::write_file(dir + "/MEMBER.CMT", member_comment);
      argv.push_back("-jzMEMBER.CMT");
    }
    child_result r = run_tool(dir, argv);
    EXPECT_EQ(0, r.exit_code) << r.out;
    std::string bytes = test_support::read_file(dir + "/MADE.ARJ");
    test_support::remove_tree(dir);
    return bytes;
  }
  void clear_work() {
    test_support::remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
  }
  child_result scan() {
    return run_standin(drive, "scan.exe", {"C:\\UPLOAD\\WORK\\", "/NOMEM"}, {"VORKELT_CLAMAV_DB=" + db});
  }
  // The contents of every file in the work directory, sorted.
  std::vector<std::string> work_contents() {
    std::vector<std::string> contents;
    for (const std::string& name : folder_names(drive.work))
      contents.push_back(test_support::read_file(drive.work + "/" + name));
    std::sort(contents.begin(), contents.end());
    return contents;
  }
  std::string db = write_eicar_database(drive.root + "/db");
};

// Read through a pipe, a console line ends with LF alone.
bool has_line(const std::string& report, const std::string& line);

// The archive with one entry's header byte changed and its CRC made right
// again, so only that field is wrong.
std::string with_header_byte(const std::string& archive, size_t entry, size_t at, unsigned char value);

#endif
