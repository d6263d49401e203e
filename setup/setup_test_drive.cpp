/*
 * Builds the folders and files for drives C: and D:, points the drive map at them, enters C:\BBS
 * and only then starts the platform and the console. A googletest environment does this once
 * before the first test and removes the tree after the last, so changes that a test makes there
 * are seen by later ones.
 */
#include "setup/setup_test_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/start.h"
#include "testing/test_support.h"

using namespace test_support;

namespace {

std::string scratch;
std::string drive_c;
std::string drive_d;

// mkdir makes one level only, so a parent has to come first, as DIRS does before DIRS/lha.exe.
void make_folder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

class setup_drive_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    scratch = make_scratch_dir("setup");
    drive_c = scratch + "/c";
    drive_d = scratch + "/d";
    write_file(drive_c + "/BBS/pkzip.exe", "in the start directory");
    write_file(drive_c + "/BBS/SUB/arj.exe", "relative");
    make_folder(drive_c + "/BBS/REL");
    write_file(drive_c + "/BBS/PROG.EXE", "program");
    write_file(drive_c + "/BBS/RO.EXE", "read-only program");
    ::chmod((drive_c + "/BBS/RO.EXE").c_str(), 0444);
    write_file(drive_c + "/TOOLS/pkzip.exe", "tools");
    write_file(drive_c + "/TOOLS/lha.exe", "tools");
    write_file(drive_c + "/TOOLS/scan.exe", "tools");
    write_file(drive_c + "/lowtools/scan.exe", "lower-case folder");
    make_folder(drive_c + "/DIRS");
    // A directory named like a program, which a search must pass over.
    make_folder(drive_c + "/DIRS/lha.exe");
    write_file(drive_c + "/pak.exe", "root");
    make_folder(drive_c + "/UPLOAD");
    write_file(drive_c + "/LOGS/OLD.LOG", "earlier report\r\nsecond line\r\n");
    write_file(drive_c + "/LOGS/RO.LOG", "kept\r\n");
    ::chmod((drive_c + "/LOGS/RO.LOG").c_str(), 0444);
    write_file(drive_c + "/RO/VORKELT.CFG", "old\r\n");
    ::chmod((drive_c + "/RO/VORKELT.CFG").c_str(), 0444);
    make_folder(drive_c + "/OUT");
    write_file(drive_c + "/AVERYLONGFOLDERNAMEFORTHETOOLS/pak.exe", "long");
    write_file(drive_d + "/BIN/pkunzip.exe", "other drive");
    write_file(drive_d + "/arj.exe", "other drive root");
    make_folder(drive_d + "/IN");

    ::setenv("VORKELT_DRIVES", ("C=" + drive_c + ";D=" + drive_d).c_str(), 1);
    ASSERT_EQ(0, ::chdir((drive_c + "/BBS").c_str()));
    static char program_name[] = "setup_test";
    // Static storage keeps these pointers valid after SetUp has returned.
    static char* argv[] = {program_name, nullptr};
    platform_start(1, argv);
    console_start();
  }
  void TearDown() override {
    // The process first leaves the tree it is about to remove; if that fails, the tree stays.
    if (::chdir("/") == 0) remove_tree(scratch);
  }
};

// The registration runs while globals are initialized, before the tests start. Googletest owns the
// object from then on, so it must not be deleted here.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new setup_drive_environment);

}  // namespace

const std::string& test_drive_c() { return drive_c; }
const std::string& test_drive_d() { return drive_d; }

void set_host_path(const std::string& joined) {
  if (joined.empty())
    ::unsetenv("PATH");
  else
    ::setenv("PATH", joined.c_str(), 1);
}
