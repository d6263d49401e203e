// A real clamd of a test suite's own, for SCAN's tests against the daemon:
// a scratch folder holding its configuration, its local socket and the
// EICAR database, and a TCP socket on 127.0.0.1 beside it. Its settings
// alert as SCAN needs, with small file and stream limits (64K, 1M) so
// content over them is easy to make.
#ifndef VORKELT_TOOLS_STANDIN_CLAMD_TEST_DAEMON_H
#define VORKELT_TOOLS_STANDIN_CLAMD_TEST_DAEMON_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/started_child.h"
#include "tools/standin/standin_test_support.h"

struct test_clamd {
  std::string folder;  // empty: no clamd is installed
  std::string db;
  std::string conf;    // the daemon's own
  std::string socket;  // its LocalSocket
  int tcp_port = 0;    // its TCPSocket, on 127.0.0.1
  std::string log;     // its LogFile
  test_support::started_child daemon;
  std::string error;  // why it is not answering; empty when it is
};

// Starts the daemon and waits until both its sockets take connections.
// Without clamd on PATH (or in /usr/sbin) folder stays empty.
void start_test_clamd(test_clamd& d, const std::string& tag);
void stop_test_clamd(test_clamd& d);

// A TCP port on 127.0.0.1 that refuses connections while held: bound, never
// listening. -1 when none could be had; close_held_port ends it.
int hold_refusing_port(int& port);
void close_held_port(int fd);

// The fixture of the tests against the daemon: one daemon for the suite
// (skipped without clamd), a scratch drive for each test.
struct clamd_test : ::testing::Test {
  static test_clamd clamd;
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  standin_drive drive = make_standin_drive("scan-with-clamd");
  void SetUp() override;
  void TearDown() override;

  // SCAN's configuration, drive.root/name: where the daemon is (its
  // LocalSocket or TCPSocket lines), its database, and the alert lines.
  std::string client_conf(const std::string& name, const std::string& where, const std::string& alerts);
  // scan.exe over C:\UPLOAD\WORK\ with that configuration and env changes.
  child_result scan(const std::string& with_conf, const std::vector<std::string>& more = {});
};

#endif
