// Shared ground of the screener start-up tests: drive C (and D) of this
// test process are scratch directories, C's root is the current directory;
// child runs get a fresh drive of their own.
#ifndef VORKELT_SCREENER_RUN_TEST_DRIVE_H
#define VORKELT_SCREENER_RUN_TEST_DRIVE_H

#include <string>
#include <vector>

#include "testing/test_support.h"
using test_support::child_options;

const std::string& drive_c();  // host directory of drive C in this process
const std::string& drive_d();  // host directory of drive D in this process

// The lines of a configuration file: each non-empty value followed by ";",
// every line ended by CR LF.
std::string config_text(const std::vector<std::string>& values);

// A scratch drive for one child run, removed at the end of the test.
struct child_drive {
  std::string root;
  explicit child_drive(const std::string& tag);
  ~child_drive();
  std::string at(const std::string& relative) const { return root + "/" + relative; }
  // Options to run a program with this drive as C, the built programs as E
  // and the cwd at C:\<dir>.
  child_options options(const std::vector<std::string>& argv, const std::string& dir = "") const;
};

// The text with every CR taken out (console lines end in CR LF only on a
// terminal).
std::string without_cr(const std::string& text);

std::string probe_program();
std::string screener_program();

#endif
