#include "proof/ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "testing/test_support.h"

using namespace test_support;

namespace {

const char ftp_user[] = "ftp";
constexpr int greeting_seconds = 10;
constexpr int port_tries = 5;

// A port nobody listens on now; vsftpd binds it a moment later, and a
// loser of that race is started again on another.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Whether the server at port says 220 within wait_ms.
bool greets(int port, int wait_ms) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool greeted = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    pollfd p = {fd, POLLIN, 0};
    char reply[4] = {};
    greeted = poll(&p, 1, wait_ms) == 1 && read(fd, reply, 3) == 3 && std::strcmp(reply, "220") == 0;
  }
  close(fd);
  return greeted;
}

// The board's server: anonymous only, no password asked, uploads, appends
// (a resumed upload), overwrites, renames and new folders allowed;
// listening and passive data on loopback alone. No PAM: anonymous logins
// never reach it.
std::string configuration(int port, const std::string& anon_root, const std::string& empty) {
  const std::vector<std::string> lines = {
      "listen=YES",
      "listen_ipv6=NO",
      "listen_address=127.0.0.1",
      "listen_port=" + std::to_string(port),
      "background=NO",
      "anonymous_enable=YES",
      "no_anon_password=YES",
      "local_enable=NO",
      std::string("ftp_username=") + ftp_user,
      "anon_root=" + anon_root,
      "write_enable=YES",
      "anon_upload_enable=YES",
      "anon_mkdir_write_enable=YES",
      "anon_other_write_enable=YES",
      "pasv_enable=YES",
      "pasv_address=127.0.0.1",
      "connect_from_port_20=NO",
      "secure_chroot_dir=" + empty,
      "xferlog_enable=NO",
      "dirmessage_enable=NO",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string vsftpd_program() {
  for (const char* path : {"/usr/sbin/vsftpd", "/usr/local/sbin/vsftpd"})
    if (access(path, X_OK) == 0) return path;
  return "vsftpd";
}

}  // namespace

bool ftp_account(uid_t& uid, gid_t& gid) {
  passwd* account = getpwnam(ftp_user);
  if (account == nullptr) return false;
  uid = account->pw_uid;
  gid = account->pw_gid;
  return true;
}

std::string start_ftp_server(ftp_server& server, const std::string& scratch, const std::string& anon_root) {
  // vsftpd's sessions chroot here and refuse one their account could write.
  std::string empty = scratch + "/vsftpd-empty";
  mkdir(empty.c_str(), 0755);
  chmod(empty.c_str(), 0755);
  server.conf = scratch + "/vsftpd.conf";
  server.output = scratch + "/vsftpd.out";
  std::string why;
  for (int attempt = 0; attempt < port_tries; ++attempt) {
    server.port = free_loopback_port();
    if (server.port == 0) return std::string("no free loopback port: ") + std::strerror(errno);
    write_file(server.conf, configuration(server.port, anon_root, empty));
    start_job job;
    job.argv = {vsftpd_program(), server.conf};
    job.output = child_output_file;
    job.output_path = server.output;
    std::string error;
    if (!start_child(server.child, job, error))
      return "vsftpd cannot be started (" + error + "): install it (apt-get install vsftpd; ./dev installs it)";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(greeting_seconds);
    child_end end;
    bool ended = false;
    while (!(ended = child_has_ended(server.child, end)) && std::chrono::steady_clock::now() < until) {
      if (greets(server.port, 500)) return "";
      usleep(20000);
    }
    if (!ended) {
      stop_ftp_server(server);
      return "vsftpd did not greet on port " + std::to_string(server.port) + " within " +
             std::to_string(greeting_seconds) + " s: " + read_file(server.output);
    }
    why = "vsftpd ended (status " + std::to_string(end.exit_code) + ", signal " + std::to_string(end.signal) +
          "): " + read_file(server.output);
    if (why.find("could not bind") == std::string::npos) break;
  }
  return why;
}

void stop_ftp_server(ftp_server& server) {
  if (server.child.pid <= 0) return;
  // Its sessions are forked into its own process group.
  signal_child(server.child, SIGKILL, true);
  wait_child(server.child);
}

std::vector<std::string> curl_argv(const ftp_server& server, const std::vector<std::string>& options,
                                   const std::string& path) {
  std::vector<std::string> argv = {"curl", "--silent", "--show-error", "--connect-timeout", "10", "--max-time", "90"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("ftp://127.0.0.1:" + std::to_string(server.port) + path);
  return argv;
}
