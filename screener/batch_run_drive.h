// The drive of the screener's whole runs: the built vorkelt in a scratch
// drive, fake archivers and SCAN (fake_tool) under their DOS names, the real
// command interpreter stand-in as COMSPEC.
#ifndef VORKELT_SCREENER_BATCH_RUN_DRIVE_H
#define VORKELT_SCREENER_BATCH_RUN_DRIVE_H

#include <sys/stat.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_support.h"

inline const char faked_time[] = "1991-03-05 09:07:00";

// How often what occurs in text, not overlapping.
inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes behind each hit, so "aa" in "aaaa" counts 2, at 0 and 2. what must not be
  // empty, or the position would never advance.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// A test adjusts values, the fake tools' table and the uploads first, then calls run and reads the
// logs and files left under root.
class screener_drive : public ::testing::Test {
 protected:
  std::string base, root;
  // Config text by slot number. It reaches VORKELT.CFG only when options is called, so changes
  // must come before run.
  std::map<int, std::string> values;

  void SetUp() override {
    base = test_support::make_scratch_dir("batch-run");
    root = base + "/c";
    // The empty name comes first because mkdir makes no parents: root itself must exist before the
    // four directories in it.
    for (const char* dir : {"", "/TOOLS", "/BBS", "/UPLOAD", "/PUB"}) mkdir((root + dir).c_str(), 0755);
    for (const char* name : {"PKUNZIP.EXE", "PKZIP.EXE", "LHA.EXE", "PAK.EXE", "ARJ.EXE", "SCAN.EXE"})
      install(test_support::bin_path("test-tools/fake_tool"), "/TOOLS/" + std::string(name));
    install(test_support::bin_path("vorkelt-command"), "/TOOLS/COMMAND.COM");
    test_support::write_file(root + "/BBS/COMMENT.TXT", "Screened by vorkelt\r\nNo viruses found\r\n");
    values = {{0, "C:\\UPLOAD"},
              {1, "WORK"},
              {2, "SPARES"},
              {3, "C:\\TOOLS\\SCAN.EXE"},
              {4, "C:\\TOOLS\\PKUNZIP.EXE"},
              {5, " *.com *.exe *.ovr"},
              {6, " /NOMEM"},
              {7, "C:\\TOOLS\\LHA.EXE"},
              {8, "C:\\TOOLS\\PAK.EXE"},
              {9, " e"},
              {10, "C:\\TOOLS\\ARJ.EXE"},
              {11, "C:\\BBS\\TEST.LOG"},
              {12, "C:\\TOOLS\\PKZIP.EXE"},
              {13, "C:\\PUB"},
              {14, "C:\\BBS\\COMMENT.TXT"}};
  }
  void TearDown() override { test_support::remove_tree(base); }

  void install(const std::string& from_path, const std::string& to) {
    std::string bytes = test_support::read_file(from_path);
    // A failed assertion leaves only install, and SetUp goes on with the next program; the fatal
    // failure then keeps the test body from running.
    ASSERT_FALSE(bytes.empty()) << "missing " << from_path;
    test_support::write_file(root + to, bytes);
    chmod((root + to).c_str(), 0755);
  }
  void table(const std::string& rows) {
    // The first row is a host path with WORK spelled out, so it does not follow a test that
    // changes values[1].
    test_support::write_file(root + "/TOOLS/FAKE.TAB", "workdir " + root + "/UPLOAD/WORK\n" + rows);
  }
  void upload(const std::string& name) { test_support::write_file(root + "/UPLOAD/" + name, "archive " + name); }
  std::string fake_log() { return test_support::read_file(root + "/TOOLS/FAKE.LOG"); }
  std::string host(const std::string& path) { return test_support::read_file(root + path); }
  bool exists(const std::string& path) { return test_support::path_exists(root + path); }

  void write_config() {
    std::string cfg;
    // The line's position is what identifies a slot, so one without a value still gets its line
    // end. Slot 1 gives "WORK;", while slot 15, absent from the defaults, gives a bare line.
    for (int slot = 0; slot < 16; ++slot) {
      auto it = values.find(slot);
      if (it != values.end() && !it->second.empty()) cfg += it->second + ";";
      cfg += "\r\n";
    }
    test_support::write_file(root + "/BBS/VORKELT.CFG", cfg);
  }

  test_support::child_options options(bool with_faketime) {
    write_config();
    test_support::child_options o;
    // faketime and its time go in front, so that it is the program started and vorkelt is its
    // argument.
    if (with_faketime) o.argv = {"faketime", faked_time};
    o.argv.push_back(test_support::bin_path("vorkelt"));
    o.cwd = root + "/BBS";
    o.env = {"VORKELT_DRIVES=C=" + root, "COMSPEC=C:\\TOOLS\\COMMAND.COM",
             // libfaketime is preloaded ahead of the sanitizer runtime.
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    o.timeout_seconds = 60;
    return o;
  }
  test_support::child_result run(const std::string& typed = "", bool with_faketime = false) {
    test_support::child_options o = options(with_faketime);
    // Without typed text the stdin settings stay as child_options has them; a test of the prompts
    // must pass its answers here, line ends included.
    if (!typed.empty()) {
      o.stdin_null = false;
      o.stdin_data = typed;
    }
    return test_support::run_child(o);
  }
};

#endif
