/*
 * Runs a private clamd for a test suite and SCAN against it. The daemon is started once with a
 * configuration written into a scratch folder, polled until it answers, and stopped after the
 * suite's last test. The tests share that one daemon through a static member, while each has a
 * drive of its own. The outcome of the start travels in two fields: an empty folder means no clamd
 * was found, a non-empty error that it did not come up, and SetUp turns these into a skip or a
 * failure.
 */
#include "tools/standin/clamd_test_daemon.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

// Two sbin folders are tried after PATH, because a user's PATH often lacks them. Folders are tried
// in order, and the first with an executable clamd wins.
std::string find_clamd() {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/local/sbin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/clamd";
    // end > start passes over empty entries, as in "/bin::/usr/bin", which would otherwise give
    // "/clamd" in the root.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Port 0 leaves the choice of a free port to the kernel at bind.
sockaddr_in loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port free now, for the daemon to take.
int free_port() {
  int port = 0;
  int fd = hold_refusing_port(port);
  close_held_port(fd);
  return port;
}

// The local socket is judged by its file alone; the TCP port is tried with a real connection,
// closed at once.
bool takes_connections(const test_clamd& d) {
  struct stat st;
  if (stat(d.socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(d.tcp_port);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

// Binding without listening keeps the port taken while connections to it are refused. The kernel
// picks the number, so getsockname has to read it back.
int hold_refusing_port(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

void close_held_port(int fd) {
  if (fd >= 0) close(fd);
}

void start_test_clamd(test_clamd& d, const std::string& tag) {
  std::string clamd = find_clamd();
  // Returning before folder is set is what marks clamd as not installed.
  if (clamd.empty()) return;
  d.folder = make_scratch_dir(tag);
  d.db = write_eicar_database(d.folder + "/db");
  mkdir((d.folder + "/tmp").c_str(), 0755);
  d.conf = d.folder + "/clamd.conf";
  d.socket = d.folder + "/clamd.sock";
  d.log = d.folder + "/clamd.log";
  d.tcp_port = free_port();
  write_file(d.conf, "LocalSocket " + d.socket + "\nFixStaleSocket yes\nTCPSocket " + std::to_string(d.tcp_port) +
                         "\nTCPAddr 127.0.0.1\nDatabaseDirectory " + d.db + "\nTemporaryDirectory " + d.folder +
                         "/tmp\nPidFile " + d.folder + "/clamd.pid\nLogFile " + d.log +
                         "\nForeground yes\nSelfCheck 0\nMaxFileSize 64K\nStreamMaxLength 1M\nAlertExceedsMax yes\n"
                         "AlertEncrypted yes\n");
  // Foreground yes in the configuration keeps clamd in the started process, so the child's pid is
  // the daemon's.
  start_job job;
  job.argv = {clamd, "-c", d.conf};
  job.output = child_output_file;
  job.output_path = d.folder + "/clamd.out";
  if (!start_child(d.daemon, job, d.error)) return;
  // Its database loads in well under a second; the bound only keeps a
  // daemon that never listens from hanging the suite.
  for (int i = 0; i < 600 && !takes_connections(d); ++i) {
    child_end end;
    if (child_has_ended(d.daemon, end)) {
      d.error = "clamd ended: " + read_file(d.folder + "/clamd.out");
      // stop_test_clamd acts only on a positive pid, so this keeps it from signalling a process
      // that has already ended.
      d.daemon.pid = -1;
      return;
    }
    // 600 rounds of 50 ms make the bound about 30 seconds.
    usleep(50 * 1000);
  }
  if (!takes_connections(d)) d.error = "clamd takes no connections: " + read_file(d.folder + "/clamd.out");
}

void stop_test_clamd(test_clamd& d) {
  if (d.daemon.pid > 0) {
    signal_child(d.daemon, SIGTERM, false);
    // Waiting comes before the folder is removed, so the daemon no longer uses its files there.
    wait_child(d.daemon);
  }
  if (!d.folder.empty()) remove_tree(d.folder);
}

test_clamd clamd_test::clamd;

void clamd_test::SetUpTestSuite() { start_test_clamd(clamd, "scan-clamd"); }
void clamd_test::TearDownTestSuite() { stop_test_clamd(clamd); }

void clamd_test::SetUp() {
  // The skip has to come first: without clamd, error is empty too and the next check would pass.
  if (clamd.folder.empty()) GTEST_SKIP() << "clamd is not installed";
  ASSERT_TRUE(clamd.error.empty()) << clamd.error;
}

void clamd_test::TearDown() { remove_tree(drive.root); }

std::string clamd_test::client_conf(const std::string& name, const std::string& where, const std::string& alerts) {
  std::string path = drive.root + "/" + name;
  // where and alerts are pasted in as they are, so where must end with a newline or
  // DatabaseDirectory would run on from its last line.
  write_file(path, where + "DatabaseDirectory " + clamd.db + "\n" + alerts);
  return path;
}

child_result clamd_test::scan(const std::string& with_conf, const std::vector<std::string>& more) {
  std::vector<std::string> env = {"VORKELT_CLAMD_CONF=" + with_conf, "VORKELT_CLAMAV_DB"};
  env.insert(env.end(), more.begin(), more.end());
  return run_standin(drive, "scan.exe", {"C:\\UPLOAD\\WORK\\", "/NOMEM"}, env);
}
