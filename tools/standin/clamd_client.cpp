/*
 * Scans a work directory through clamd and shapes the outcome like a run of clamdscan.
 * scan_with_clamd opens the folder, scan_folder walks it by descriptor, and scan_file makes a new
 * connection for each regular file, sends the descriptor or the bytes, and reads one reply. A
 * work_scan passed down the whole walk gathers output lines, counts and the two conditions that
 * stop it: no connection for the first file, or a time limit that ran out. The exit code is worked
 * out from the counts at the end.
 */
#include "tools/standin/clamd_client.h"
#include "tools/standin/ascii_text.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/standin/work_sanitiser.h"

namespace standin {

namespace {

// clamd's replies are one short line; anything longer is not one.
constexpr size_t reply_limit = 4096;
constexpr size_t chunk_bytes = 65536;

// A time-limited send or receive that ran out ends with one of these.
bool out_of_time(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS; }

// Returns a connected descriptor that the caller must close, or -1 with errno telling why.
int connected_socket(int family, const sockaddr* address, socklen_t size, int timeout_seconds) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Also bounds the connect itself (Linux applies the send limit to it).
  struct timeval limit = {timeout_seconds, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 || connect(fd, address, size) != 0) {
    // errno is saved before close, which may change it. A connect that ran out of time is turned
    // into ETIMEDOUT, so that strerror gives a timeout and not "Operation now in progress".
    int err = out_of_time(errno) ? ETIMEDOUT : errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// MSG_NOSIGNAL: a daemon that closes while we send must not end SCAN.
bool send_all(int fd, const char* data, size_t size) {
  // send may take only part of the data, so the loop moves on by what was taken until nothing is
  // left.
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A timeout has its own kind because it ends the whole scan, while reply_none and reply_failed
// count as an error of one file.
enum reply_kind { reply_whole, reply_none, reply_timed_out, reply_failed };

// One reply, up to its NUL (or the end of a reply the daemon closed without
// one, such as its "COMMAND READ TIMED OUT\n"); failure leaves why.
reply_kind read_reply(int fd, std::string& reply, std::string& why) {
  reply.clear();
  char buffer[512];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (out_of_time(errno)) return reply_timed_out;
      why = std::string("Communication error: ") + std::strerror(errno);
      return reply_failed;
    }
    if (n == 0) {
      while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
      if (reply.empty()) why = "no reply from clamd";
      return reply.empty() ? reply_none : reply_whole;
    }
    // What follows the NUL is dropped; each connection carries a single command, so no second
    // reply is expected.
    const char* nul = static_cast<const char*>(std::memchr(buffer, '\0', static_cast<size_t>(n)));
    reply.append(buffer, nul != nullptr ? static_cast<size_t>(nul - buffer) : static_cast<size_t>(n));
    if (nul != nullptr) return reply_whole;
    // Tested after appending, so reply can hold up to 4096 + 512 = 4608 bytes before it is
    // refused. This keeps a daemon that never sends a NUL from growing it without end.
    if (reply.size() > reply_limit) {
      why = "Overlong reply from clamd";
      return reply_failed;
    }
  }
}

// The scan's tally, and its output as clamdscan prints it.
struct work_scan {
  // Borrowed from the caller of scan_with_clamd, and must outlive the scan.
  const clamd_settings* settings = nullptr;
  int timeout_seconds = 0;
  // Once set, a later failure to connect is an error of that file and no longer means that the
  // daemon took no part.
  bool connected_once = false;
  bool unanswered = false;
  bool timed_out = false;
  int found = 0;
  int errors = 0;
  std::string why;
  std::string out;
};

// Adds " ERROR" only when the text lacks it, so clamd's own error replies do not end with it
// twice.
void add_error(work_scan& scan, const std::string& path, const std::string& text) {
  ++scan.errors;
  scan.out += path + ": " + (ends_with(text, " ERROR") ? text : text + " ERROR") + "\n";
}

// "fd[12]: OK", "stream: Eicar-Sig FOUND", "stream: Eicar(<md5>:68) FOUND"
// (extended detection info, cut off as clamdscan does), "fd[12]: Not a
// regular file ERROR", "INSTREAM size limit exceeded. ERROR". Only an
// explicit OK is clean.
void take_reply(work_scan& scan, const std::string& path, const std::string& reply) {
  // The last ": " splits the source from the verdict: "fd[12]: OK" leaves "OK". A reply without a
  // separator is kept whole and can only end as an error, even if it reads "OK".
  size_t separator = reply.rfind(": ");
  std::string text = separator == std::string::npos ? reply : reply.substr(separator + 2);
  if (separator != std::string::npos && text == "OK") return;
  const std::string found = " FOUND";
  if (separator != std::string::npos && ends_with(text, found) && text.size() > found.size()) {
    std::string signature = text.substr(0, text.size() - found.size());
    size_t bracket = signature.rfind('(');
    // With bracket > 0, a signature that is nothing but a bracketed part is kept, so the line
    // still names something.
    if (bracket != std::string::npos && bracket > 0 && signature.back() == ')') signature.erase(bracket);
    ++scan.found;
    scan.out += path + ": " + signature + found + "\n";
    return;
  }
  add_error(scan, path, text);
}

bool send_descriptor(int socket_fd, int file_fd) {
  static const char command[] = "zFILDES";
  // sizeof counts the closing NUL, which ends a "z" command: "zFILDES" goes out as 8 bytes.
  if (!send_all(socket_fd, command, sizeof command)) return false;
  // A stream socket on Linux passes a descriptor only along with some ordinary data, so one byte
  // is sent to carry it.
  char byte = 0;
  struct iovec part = {&byte, 1};
  // The union gives the byte buffer the alignment that a cmsghdr needs.
  union {
    struct cmsghdr header;
    char space[CMSG_SPACE(sizeof(int))];
  } control;
  std::memset(&control, 0, sizeof control);
  struct msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.space;
  message.msg_controllen = sizeof control.space;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &file_fd, sizeof file_fd);
  ssize_t n;
  do {
    n = sendmsg(socket_fd, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// The file's bytes in chunks, each after its length (4 bytes, big-endian),
// and a chunk of none to end. False with errno on a failed send; a failed
// read leaves read_error.
bool send_stream(int socket_fd, int file_fd, std::string& read_error) {
  static const char command[] = "zINSTREAM";
  if (!send_all(socket_fd, command, sizeof command)) return false;
  // The 4 bytes in front leave room for the length, so that length and data go out in one buffer.
  std::vector<char> chunk(4 + chunk_bytes);
  for (;;) {
    ssize_t n = read(file_fd, chunk.data() + 4, chunk_bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read_error = std::string("Failed to read the file: ") + std::strerror(errno);
      // True because the connection itself did not fail; the caller must look at read_error first.
      // The closing empty chunk is not sent, so the part already streamed is not presented as a
      // complete file.
      return true;
    }
    uint32_t size = static_cast<uint32_t>(n);
    // Highest byte first: a full chunk of 65536 bytes (0x00010000) has the length bytes 0, 1, 0,
    // 0.
    for (int i = 0; i < 4; ++i) chunk[static_cast<size_t>(i)] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    if (!send_all(socket_fd, chunk.data(), 4 + static_cast<size_t>(n))) return false;
    // At the end of the file the length just sent was 0, which is the closing chunk. An empty file
    // sends that chunk alone.
    if (n == 0) return true;
  }
}

// Leaves file_fd open for the caller to close, and closes only the connection it made.
void scan_file(work_scan& scan, int file_fd, const std::string& path) {
  clamd_connection c = connect_clamd(*scan.settings, scan.timeout_seconds);
  if (c.fd < 0) {
    if (!scan.connected_once) {
      scan.unanswered = true;
      scan.why = c.why;
    } else {
      add_error(scan, path, c.why);
    }
    return;
  }
  scan.connected_once = true;
  std::string read_error, reply, why;
  bool sent = c.local ? send_descriptor(c.fd, file_fd) : send_stream(c.fd, file_fd, read_error);
  // Taken at once, since read_reply and later calls may overwrite errno. It has meaning only when
  // sent is false.
  int send_errno = errno;
  if (!read_error.empty()) {
    add_error(scan, path, read_error);
  } else if (!sent && out_of_time(send_errno)) {
    scan.timed_out = true;
  } else {
    // After a failed send the daemon may still have said why it stopped
    // reading (a stream over its StreamMaxLength).
    reply_kind kind = read_reply(c.fd, reply, why);
    if (kind == reply_whole)
      take_reply(scan, path, reply);
    else if (kind == reply_timed_out)
      scan.timed_out = true;
    else if (!sent)
      add_error(scan, path, std::string("Can't send to clamd: ") + std::strerror(send_errno));
    else
      add_error(scan, path, why);
  }
  close(c.fd);
}

bool stopped(const work_scan& scan) { return scan.unanswered || scan.timed_out; }

// Calls itself for each subfolder. dir_fd stays the caller's to close, and host is used to build
// the paths for the lines, while entries are opened relative to dir_fd.
void scan_folder(work_scan& scan, int dir_fd, const std::string& host) {
  std::vector<std::string> names;
  std::string error;
  if (!folder_names_at(dir_fd, host, names, error)) {
    ++scan.errors;
    scan.out += error + " ERROR\n";
    return;
  }
  // The folder's own order is arbitrary; the lines should not be.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Looked at before each entry, so a stop deep in a subfolder also ends the loops of the
    // folders above it.
    if (stopped(scan)) return;
    std::string path = host + "/" + name;
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      add_error(scan, path, std::string("lstat() failed: ") + std::strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
      int sub = open_folder_at(dir_fd, name);
      if (sub < 0) {
        add_error(scan, path, std::string("Can't open directory: ") + std::strerror(errno));
        continue;
      }
      scan_folder(scan, sub, path);
      close(sub);
    } else if (S_ISREG(st.st_mode)) {
      // O_NOFOLLOW and the second look: the entry may have been swapped
      // for a link or a fifo since the first.
      int fd = open_file_at(dir_fd, name);
      if (fd < 0) {
        add_error(scan, path, std::string("Failed to open file: ") + std::strerror(errno));
        continue;
      }
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        add_error(scan, path, "Not a regular file");
      else
        scan_file(scan, fd, path);
      close(fd);
    } else {
      add_error(scan, path, S_ISLNK(st.st_mode) ? "Symbolic link" : "Not a regular file");
    }
  }
}

}  // namespace

clamd_connection connect_clamd(const clamd_settings& settings, int timeout_seconds) {
  clamd_connection c;
  if (!settings.local_socket.empty()) {
    c.local = true;
    const std::string where = "Could not connect to clamd on LocalSocket " + settings.local_socket + ": ";
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below needs one more byte for
    // the NUL.
    if (settings.local_socket.size() >= sizeof address.sun_path) {
      c.why = where + std::strerror(ENAMETOOLONG);
      return c;
    }
    std::memcpy(address.sun_path, settings.local_socket.c_str(), settings.local_socket.size() + 1);
    c.fd = connected_socket(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout_seconds);
    if (c.fd < 0) c.why = where + std::strerror(errno);
    return c;
  }
  const std::string host = settings.tcp_addr.empty() ? "localhost" : settings.tcp_addr;
  const std::string where = "Could not connect to clamd on " + host + ":" + settings.tcp_socket + ": ";
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  int lookup = getaddrinfo(host.c_str(), settings.tcp_socket.c_str(), &hints, &found);
  if (lookup != 0) {
    c.why = where + gai_strerror(lookup);
    return c;
  }
  // Stands in only if the lookup gave no address to try; otherwise the reason told is that of the
  // last address that failed.
  int err = ECONNREFUSED;
  // Tries the addresses in the order the resolver gave them and stops at the first that connects,
  // so localhost may be reached over IPv6 or IPv4.
  for (struct addrinfo* a = found; a != nullptr && c.fd < 0; a = a->ai_next) {
    c.fd = connected_socket(a->ai_family, a->ai_addr, a->ai_addrlen, timeout_seconds);
    if (c.fd < 0) err = errno;
  }
  freeaddrinfo(found);
  if (c.fd < 0) c.why = where + std::strerror(err);
  return c;
}

bool ping_clamd(const clamd_settings& settings, int timeout_seconds, std::string& why) {
  clamd_connection c = connect_clamd(settings, timeout_seconds);
  if (c.fd < 0) {
    why = c.why;
    return false;
  }
  static const char command[] = "zPING";
  std::string reply;
  bool pong = false;
  if (!send_all(c.fd, command, sizeof command)) {
    why = std::string("Can't send to clamd: ") + std::strerror(errno);
  } else {
    reply_kind kind = read_reply(c.fd, reply, why);
    // Only a complete reply equal to "PONG" counts; another complete reply is quoted in why.
    pong = kind == reply_whole && reply == "PONG";
    if (kind == reply_timed_out) why = "no reply from clamd within " + std::to_string(timeout_seconds) + " seconds";
    if (kind == reply_whole && !pong) why = "clamd replied \"" + reply + "\"";
  }
  close(c.fd);
  return pong;
}

clamd_scan scan_with_clamd(const clamd_settings& settings, const std::string& work, int timeout_seconds) {
  clamd_scan result;
  work_scan scan;
  scan.settings = &settings;
  scan.timeout_seconds = timeout_seconds;
  int fd = open_folder_at(AT_FDCWD, work);
  if (fd < 0) {
    add_error(scan, work, std::string("Can't open directory: ") + std::strerror(errno));
  } else {
    scan_folder(scan, fd, work);
    close(fd);
  }
  if (scan.unanswered) {
    result.unanswered = true;
    result.why = scan.why;
    return result;
  }
  host_child_result& run = result.run;
  run.started = true;
  run.out = scan.out;
  // The lines gathered so far stay in out, but exited is not set here and no exit code is worked
  // out, so a partial scan does not look finished.
  if (scan.timed_out) {
    run.timed_out = true;
    run.error = "did not answer within " + std::to_string(timeout_seconds) + " seconds";
    return result;
  }
  // clamdscan names a directory whose files were all clean by itself.
  if (scan.found == 0 && scan.errors == 0) run.out += work + ": OK\n";
  run.exited = true;
  // A finding outranks errors: 1 found with 3 errors gives 1, none found with 3 errors gives 2.
  run.exit_code = scan.found > 0 ? 1 : scan.errors > 0 ? 2 : 0;
  return result;
}

}  // namespace standin
