// A vsftpd of the test's own, in the foreground on a free loopback port,
// taking anonymous uploads into a folder of a scratch drive as an open
// board does (uploaders may also rename, append and make folders), and
// curl as its client. Both are children with argument vectors; the server
// is killed with every session it forked when the test ends.
#ifndef VORKELT_PROOF_FTP_SERVER_H
#define VORKELT_PROOF_FTP_SERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/started_child.h"

struct ftp_server {
  std::string conf;    // the configuration file written for it
  std::string output;  // its standard output and error
  int port = 0;
  test_support::started_child child;
};

// The anonymous account vsftpd drops to (its ftp_username); false when
// the system has none.
bool ftp_account(uid_t& uid, gid_t& gid);

// Starts vsftpd with anon_root as the anonymous users' root and
// secure_chroot_dir an empty folder of its own under scratch, and waits for
// its greeting. "" when it answers, else why not (not installed, refused
// its configuration), with nothing left running.
std::string start_ftp_server(ftp_server& server, const std::string& scratch, const std::string& anon_root);

// Kills the server and its sessions and waits for the server.
void stop_ftp_server(ftp_server& server);

// curl's argument vector for one transfer or command list on the server:
// path is the URL's path ("/INCOMING/FOO.ZIP", or "/" for commands alone),
// options go before it.
std::vector<std::string> curl_argv(const ftp_server& server, const std::vector<std::string>& options,
                                   const std::string& path);

#endif
