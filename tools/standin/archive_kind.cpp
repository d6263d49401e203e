/*
 * Tells an archive's kind from its leading bytes and words the refusal when a file holds something
 * else than expected. check_content_kind runs the chain: check_ordinary_content judges by stat,
 * then sniff_archive_file reads up to 16 bytes and hands them to sniff_archive_kind, which touches
 * no file itself. No state is kept between calls.
 */
#include "tools/standin/archive_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_path.h"
#include "tools/standin/dos_paths.h"

namespace standin {

archive_kind sniff_archive_kind(const unsigned char* head, size_t length) {
  if (length >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6)))
    return kind_zip;
  if (length >= 2 && head[0] == 0x60 && head[1] == 0xEA) return kind_arj;
  // "-lh5-", "-lz5-", and PMarc's "-pm2-".
  if (length >= 7 && head[2] == '-' && (head[3] == 'l' || (head[3] == 'p' && head[4] == 'm')) && head[6] == '-')
    return kind_lzh;
  // Must come after the LZH test, since both can match: 1A 05 followed by "-lh5-" is LZH, yet its
  // first two bytes alone would pass for ARC.
  if (length >= 2 && head[0] == 0x1A && head[1] <= 20) return kind_arc;
  return kind_unknown;
}

bool sniff_archive_file(const std::string& host_path, archive_kind& kind, std::string& error) {
  kind = kind_unknown;
  int fd = open_host_file(host_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path_base_name(host_path) + " cannot be read: " + std::strerror(errno);
    return false;
  }
  unsigned char head[16];
  size_t have = 0;
  // read may return fewer bytes than asked, so this gathers until the buffer is full or the file
  // ends. A 5-byte file leaves have at 5, and the length tests keep the sniffing within those
  // bytes.
  while (have < sizeof head) {
    ssize_t n = ::read(fd, head + have, sizeof head - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  kind = sniff_archive_kind(head, have);
  return true;
}

const char* archive_kind_name(archive_kind kind) {
  switch (kind) {
    case kind_zip:
      return "zip";
    case kind_lzh:
      return "LZH";
    case kind_arc:
      return "ARC";
    case kind_arj:
      return "ARJ";
    default:
      return "unknown";
  }
}

bool check_ordinary_content(const std::string& host_path, const std::string& shown_name, std::string& reason) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) {
    reason = shown_name + " cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = shown_name + " is not an ordinary file";
    return false;
  }
  if (st.st_size == 0) {
    reason = shown_name + " is empty";
    return false;
  }
  return true;
}

bool check_content_kind(const std::string& host_path, archive_kind expected, const std::string& shown_name,
                        std::string& reason) {
  // Goes before the open, because a plain read-only open of a fifo waits for a writer, while stat
  // returns at once.
  if (!check_ordinary_content(host_path, shown_name, reason)) return false;
  archive_kind kind;
  if (!sniff_archive_file(host_path, kind, reason)) return false;
  if (kind == expected) return true;
  reason = shown_name + " is not " + (expected == kind_zip ? "a " : "an ") + archive_kind_name(expected) + " archive";
  if (kind != kind_unknown)
    reason +=
        std::string(" (its content is ") + (kind == kind_zip ? "a " : "an ") + archive_kind_name(kind) + " archive)";
  return false;
}

}  // namespace standin
