// The resident scanner: a database large enough that loading it is what a
// clamscan run costs, and a clamd of our own on it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/host_child.h"
#include "proof/bench/bench.h"
#include "testing/started_child.h"

using namespace test_support;

// Split so no file of ours holds the text.
std::string test_pattern_line() {
  std::string signature = std::string("EICAR-STANDARD-") + "ANTIVIRUS-TEST-FILE", hex;
  for (unsigned char c : signature) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return "Bench.EICAR.NDB:0:*:" + hex + "\n";
}

namespace {

bool socket_answers(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

constexpr int clamd_start_limit_seconds = 600;

}  // namespace

fs::path signature_database(const options& o, double& made_seconds) {
  made_seconds = 0;
  fs::path db = fs::path(o.cache) / ("clamd-db-" + std::to_string(o.signatures));
  if (fs::exists(db / "bench.hdb")) return db;
  auto start = std::chrono::steady_clock::now();
  fs::create_directories(db);
  write_text(db / "bench.ndb", test_pattern_line());
  // MD5:size:name lines of random digests: clamd and clamscan load each
  // into their hash tables as they would a real database's, and none can
  // match a file of ours.
  fs::path partial = db / "bench.hdb.part";
  {
    std::ofstream f(partial, std::ios::binary);
    uint64_t state = 0xD1B54A32D192ED03ull;
    auto next = [&state] { return next_random(state); };
    char line[96];
    for (int i = 0; i < o.signatures; ++i) {
      uint64_t a = next(), b = next();
      int n = std::snprintf(line, sizeof line, "%016llx%016llx:%llu:Bench.Signature.%d\n",
                            static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                            static_cast<unsigned long long>(1000 + next() % 10000000), i);
      f.write(line, n);
    }
    if (!f) fail("cannot write " + partial.string());
  }
  fs::rename(partial, db / "bench.hdb");
  made_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return db;
}

resident_scanner start_clamd(const fs::path& db, const fs::path& state) {
  fs::create_directories(state / "tmp");
  resident_scanner daemon;
  daemon.conf = (state / "clamd.conf").string();
  std::string socket_path = (state / "clamd.sock").string();
  write_text(daemon.conf, "LocalSocket " + socket_path +
                              "\nLocalSocketMode 660\nFixStaleSocket yes\nDatabaseDirectory " + db.string() +
                              "\nTemporaryDirectory " + (state / "tmp").string() + "\nPidFile " +
                              (state / "clamd.pid").string() + "\nLogFile " + (state / "clamd.log").string() +
                              "\nLogTime yes\nForeground yes\nSelfCheck 0\n"
                              // What SCAN asks of a daemon it trusts: content over the
                              // limits and encrypted archives are findings, not clean.
                              "AlertExceedsMax yes\nAlertEncrypted yes\n");
  auto start = std::chrono::steady_clock::now();
  started_child child;
  std::string output = (state / "clamd.out").string();
  pid_t pid = fork_child(child, child_output_inherit, true);
  if (pid < 0) fail("cannot start clamd: fork failed");
  if (pid == 0) {
    // A bench that stops half-way must not leave a daemon behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    host_child_job here;
    exec_in_child({"clamd", "-c", daemon.conf}, host_child_environment(here), "", -1);
  }
  daemon.pid = pid;
  while (!socket_answers(socket_path)) {
    child_end end;
    if (child_has_ended(child, end))
      fail("clamd ended before its socket answered (status " + std::to_string(end.wait_status) + "); its log:\n" +
           read_text(state / "clamd.log") + read_text(output));
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(clamd_start_limit_seconds)) {
      kill(pid, SIGTERM);
      wait_child(child);
      fail("clamd did not answer on its socket within " + std::to_string(clamd_start_limit_seconds) + " seconds");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  daemon.load_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return daemon;
}

void stop_clamd(resident_scanner& daemon) {
  if (daemon.pid <= 0) return;
  started_child child;
  child.pid = daemon.pid;
  kill(daemon.pid, SIGTERM);
  wait_child(child);
  daemon.pid = -1;
}
