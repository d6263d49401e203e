// SCAN's own talk with clamd, in the daemon's protocol (its "z" commands,
// each reply ending with a NUL), so no client program is started per
// archive. The daemon is reached only as its configuration says
// (clamd_settings.h): its LocalSocket, else its TCPSocket on its TCPAddr
// (localhost when that is not written). Every connect, read and write waits
// at most the time limit given; nothing here writes a report line.
#ifndef VORKELT_TOOLS_STANDIN_CLAMD_CLIENT_H
#define VORKELT_TOOLS_STANDIN_CLAMD_CLIENT_H

#include <string>

#include "platform/host_child.h"
#include "tools/standin/clamd_settings.h"

namespace standin {

// An open connection to the daemon, or why there is none, in clamdscan's
// words: "Could not connect to clamd on LocalSocket /run/clamd.ctl: No such
// file or directory", "Could not connect to clamd on 127.0.0.1:3310:
// Connection refused".
struct clamd_connection {
  int fd = -1;
  bool local = false;  // over LocalSocket: files go by descriptor, else by their bytes
  std::string why;
};
clamd_connection connect_clamd(const clamd_settings& settings, int timeout_seconds);

// True when the daemon answers "zPING" with "PONG" within timeout_seconds;
// else false with why (the connect failure, or what came instead).
bool ping_clamd(const clamd_settings& settings, int timeout_seconds, std::string& why);

// The scan of the work directory at the host path work, every file in it
// and in its folders, each by a connection of its own (FILDES over a local
// socket, so a daemon running as another user reads what only SCAN may
// read; INSTREAM over TCP). Entries are opened through their folder's
// descriptor, following no link; one that is a link or neither a file nor a
// folder is an error of the scan, never skipped.
//
// unanswered: no connection could be made for the first file, so the daemon
// took no part; why says so, and run is not to be read. Otherwise run is
// shaped as "clamdscan --fdpass --no-summary work" prints and ends: out
// holds "work/NAME: SIG FOUND" and "work/NAME: TEXT ERROR" lines, or the one
// line "work: OK" when every file was clean; exit_code 1 when something was
// found, else 2 for any error, else 0; a daemon silent past the limit gives
// timed_out, with error "did not answer within N seconds".
struct clamd_scan {
  bool unanswered = false;
  std::string why;
  host_child_result run;
};
clamd_scan scan_with_clamd(const clamd_settings& settings, const std::string& work, int timeout_seconds);

}  // namespace standin

#endif
