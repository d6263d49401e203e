// SCAN asking a real clamd in its protocol: the built scan.exe over a real
// work directory, against the suite's own daemon (by descriptor over its
// LocalSocket, by bytes over its TCPSocket), against addresses nobody
// listens on, and against listeners of the test's that never answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "tools/standin/clamd_test_daemon.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

const char alerts[] = "AlertExceedsMax yes\nAlertEncrypted yes\n";

// A listener that takes one connection and then, as the test asks, holds it
// without a word until the other side closes, or closes it at once.
struct test_listener {
  int fd = -1;
  std::string local_path;  // empty: TCP on 127.0.0.1
  int port = 0;
  std::thread thread;
};

bool start_listener(test_listener& l, const std::string& local_path, bool close_at_once) {
  l.local_path = local_path;
  if (!local_path.empty()) {
    l.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    if (l.fd < 0 || local_path.size() >= sizeof a.sun_path) return false;
    local_path.copy(a.sun_path, local_path.size());
    if (bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  } else {
    l.fd = hold_refusing_port(l.port);
    if (l.fd < 0) return false;
  }
  if (listen(l.fd, 4) != 0) return false;
  int fd = l.fd;
  l.thread = std::thread([fd, close_at_once] {
    // The bound only keeps a scan that never connects from hanging the test.
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return;
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buffer[65536];
    while (!close_at_once && read(c, buffer, sizeof buffer) > 0) continue;
    close(c);
  });
  return true;
}

void stop_listener(test_listener& l) {
  if (l.fd >= 0) shutdown(l.fd, SHUT_RDWR);
  if (l.thread.joinable()) l.thread.join();
  if (l.fd >= 0) close(l.fd);
}

struct ClamdClient : clamd_test {
  std::string local_conf(const std::string& socket) {
    return client_conf("local.conf", "LocalSocket " + socket + "\n", alerts);
  }
  std::string tcp_conf(int port) {
    return client_conf("tcp.conf", "TCPSocket " + std::to_string(port) + "\nTCPAddr 127.0.0.1\n", alerts);
  }
  void fresh_work(const std::vector<member>& files) {
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
    for (const member& f : files) write_file(drive.work + "/" + f.name, f.data);
  }
};

TEST_F(ClamdClient, FilesGoByDescriptorLocallyAndByTheirBytesOverTcp) {
  struct {
    const char* label;
    std::string conf;
    std::string logged;  // the daemon's log line of the EICAR find shows how the file came
  } ways[] = {
      {"LocalSocket", local_conf(clamd.socket), drive.work + "/SUB/E.COM: Test.EICAR.NDB.UNOFFICIAL FOUND"},
      {"TCPSocket", tcp_conf(clamd.tcp_port), "instream(127.0.0.1@"},
  };
  struct {
    const char* label;
    std::vector<member> files;
    int exit_code;
    std::string out;
  } cases[] = {
      {"clean", {{"CLEAN.EXE", "MZ nothing to see", 0}, {"SUB/A.TXT", "ok", 0}}, 0, "C:\\UPLOAD\\WORK: OK\n"},
      {"EICAR in a folder",
       {{"CLEAN.EXE", "MZ nothing to see", 0}, {"SUB/E.COM", eicar_text(), 0}},
       1,
       "C:\\UPLOAD\\WORK\\SUB\\E.COM: Test.EICAR.NDB.UNOFFICIAL FOUND\n"},
      {"two findings, in name order",
       {{"B.COM", eicar_text(), 0}, {"A.COM", eicar_text() + "  ", 0}},
       1,
       "C:\\UPLOAD\\WORK\\A.COM: Test.EICAR.NDB.UNOFFICIAL FOUND\n"
       "C:\\UPLOAD\\WORK\\B.COM: Test.EICAR.NDB.UNOFFICIAL FOUND\n"},
  };
  for (const auto& way : ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.label) + ", " + c.label);
      fresh_work(c.files);
      child_result r = scan(way.conf);
      EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
      EXPECT_EQ(c.out, r.out);
    }
    EXPECT_NE(std::string::npos, read_file(clamd.log).find(way.logged)) << way.label;
  }
}

// The whole file goes, never a first part: a daemon that stops reading at
// its StreamMaxLength says so, and that is no clean scan.
TEST_F(ClamdClient, AStreamOverTheDaemonsLimitIsAnError) {
  fresh_work({{"BIG.EXE", std::string(2 << 20, 'x'), 0}});
  child_result r = scan(tcp_conf(clamd.tcp_port));
  EXPECT_EQ(2, r.exit_code) << r.out << r.err;
  EXPECT_EQ("C:\\UPLOAD\\WORK\\BIG.EXE: INSTREAM size limit exceeded. ERROR\nSCAN: the scanner failed (exit code 2)\n",
            r.out);
}

TEST_F(ClamdClient, AnAddressNobodyListensOnMeansClamscan) {
  int port = 0;
  int held = hold_refusing_port(port);
  ASSERT_GE(held, 0);
  struct {
    const char* label;
    std::string conf;
    std::string why;
  } cases[] = {
      {"LocalSocket", local_conf(drive.root + "/none.sock"),
       "Could not connect to clamd on LocalSocket " + drive.root + "/none.sock: No such file or directory"},
      {"TCPSocket", tcp_conf(port), "Could not connect to clamd on 127.0.0.1:" + std::to_string(port) +
                                        ": Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string replaced = "SCAN: clamd does not answer (" + c.why + "); clamscan is used\n";
    fresh_work({{"CLEAN.EXE", "MZ nothing to see", 0}});
    child_result clean = scan(c.conf);
    EXPECT_EQ(0, clean.exit_code) << clean.out << clean.err;
    EXPECT_EQ(replaced + "C:\\UPLOAD\\WORK\\CLEAN.EXE: OK\n", clean.out);
    fresh_work({{"EICAR.COM", eicar_text(), 0}});
    child_result infected = scan(c.conf);
    EXPECT_EQ(1, infected.exit_code) << infected.out << infected.err;
    EXPECT_EQ(replaced + "C:\\UPLOAD\\WORK\\EICAR.COM: Test.EICAR.NDB.UNOFFICIAL FOUND\n", infected.out);
  }
  close_held_port(held);
}

// A daemon that takes the call and then stays silent fails the scan at the
// time limit; one that hangs up fails it at once. Neither is clean, neither
// ends SCAN by a signal, and clamscan does not take over (the daemon is
// there, its scan failed).
TEST_F(ClamdClient, ADaemonThatTakesTheCallButNeverAnswersFailsTheScan) {
  struct {
    const char* label;
    bool local;
    bool hangs_up;
    std::string said;
  } cases[] = {
      {"silent on LocalSocket", true, false, "clamd did not answer within 1 seconds\n"},
      {"silent on TCPSocket", false, false, "clamd did not answer within 1 seconds\n"},
      {"hangs up on LocalSocket", true, true, "C:\\UPLOAD\\WORK\\BIG.EXE: "},
      {"hangs up on TCPSocket", false, true, "C:\\UPLOAD\\WORK\\BIG.EXE: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Big enough that a stream cannot sit in the socket's buffers.
    fresh_work({{"BIG.EXE", std::string(8 << 20, 'x'), 0}});
    test_listener l;
    ASSERT_TRUE(start_listener(l, c.local ? drive.root + "/silent.sock" : "", c.hangs_up));
    std::string with = c.local ? local_conf(l.local_path) : tcp_conf(l.port);
    child_result r = scan(with, {"VORKELT_TOOL_TIMEOUT=1"});
    stop_listener(l);
    if (c.local) unlink(l.local_path.c_str());
    EXPECT_EQ(2, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.said)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(": OK")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("clamscan is used")) << r.out;
    const std::string end = c.hangs_up ? "SCAN: the scanner failed (exit code 2)\n"
                                       : "SCAN: the scan of C:\\UPLOAD\\WORK\\ did not complete\n";
    EXPECT_NE(std::string::npos, r.out.find(end)) << r.out;
  }
}

// A link is never followed and never skipped; nor is anything else that is
// neither a file nor a folder.
TEST_F(ClamdClient, EntriesThatAreNoFilesAreNeverClean) {
  std::string outside = drive.root + "/outside";
  write_file(outside + "/E.COM", eicar_text());
  const std::string outside_file = outside + "/E.COM", nothing = drive.root + "/none";
  struct {
    const char* label;
    const char* name;
    const char* target;  // a link to it, or a fifo when none
    const char* error;
  } cases[] = {
      {"a link to a file", "LINK.COM", outside_file.c_str(), "Symbolic link ERROR"},
      {"a link to a folder", "LINKDIR", outside.c_str(), "Symbolic link ERROR"},
      {"a link to nothing", "GONE.COM", nothing.c_str(), "Symbolic link ERROR"},
      {"a fifo", "PIPE.COM", nullptr, "Not a regular file ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_work({{"CLEAN.EXE", "MZ nothing to see", 0}});
    std::string entry = drive.work + "/" + c.name;
    ASSERT_EQ(0, c.target != nullptr ? symlink(c.target, entry.c_str()) : mkfifo(entry.c_str(), 0644));
    child_result r = scan(local_conf(clamd.socket));
    EXPECT_EQ(2, r.exit_code) << r.out << r.err;
    EXPECT_EQ("C:\\UPLOAD\\WORK\\" + std::string(c.name) + ": " + c.error +
                  "\nSCAN: the scanner failed (exit code 2)\n",
              r.out);
  }
}

}  // namespace
