// Copies of a zip's members and of its comment, from what
// read_zip_directory found.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/archive_bytes.h"
#include "formats/little_endian.h"
#include "formats/zip_directory.h"

namespace formats {

const char zip_copy_failure[] = "a copy of the chosen members cannot be made";

namespace {

// One write may take only part of the buffer, so the loop goes on from the first unwritten byte.
// An interrupted call is repeated; a return of 0 counts as failure, which keeps the loop from
// spinning. After a failure the bytes already written stay in the output.
bool write_fd(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Offsets count from 0 at the first byte written here, so out_fd has to stand at the start of an
// empty output. Each index in chosen must be below dir.members.size(), as nothing checks it.
// Members come out in the order chosen, and an index given twice is copied twice.
bool write_zip_subset(int source_fd, const zip_directory& dir, const std::vector<size_t>& chosen, int out_fd,
                      std::string& error) {
  archive_bytes source = bytes_of_descriptor(source_fd, dir.file_size);
  bool ok = true;
  uint64_t written = 0;
  std::vector<unsigned char> central, chunk;
  for (size_t i = 0; ok && i < chosen.size(); ++i) {
    const zip_member& m = dir.members[chosen[i]];
    uint64_t new_offset = written;
    for (uint64_t at = m.local_offset; ok && at < m.local_end;) {
      // A member of 150000 bytes goes in pieces of 65536, 65536 and 18928.
      uint64_t n = std::min<uint64_t>(65536, m.local_end - at);
      ok = read_archive_span(source, at, n, chunk) && write_fd(out_fd, chunk.data(), chunk.size());
      at += n;
      written += n;
    }
    ok = ok && read_archive_span(source, m.central_offset, m.central_size, chunk);
    if (!ok) break;
    // Byte 42 of a central record holds the offset of the local header, the one field that moving
    // a member changes. With members of 100 and 50 bytes the new offsets are 0 and 100.
    set_le32(chunk, 42, static_cast<uint32_t>(new_offset));
    central.insert(central.end(), chunk.begin(), chunk.end());
  }
  if (ok) {
    std::vector<unsigned char> end = {'P', 'K', 5, 6};
    put_le16(end, 0);
    put_le16(end, 0);
    put_le16(end, static_cast<uint32_t>(chosen.size()));
    put_le16(end, static_cast<uint32_t>(chosen.size()));
    // The size must be taken before the end record is appended to the same vector.
    put_le32(end, static_cast<uint32_t>(central.size()));
    put_le32(end, static_cast<uint32_t>(written));
    put_le16(end, 0);
    central.insert(central.end(), end.begin(), end.end());
    ok = write_fd(out_fd, central.data(), central.size());
  }
  if (!ok) error = std::string(zip_copy_failure) + ": " + std::strerror(errno != 0 ? errno : EIO);
  return ok;
}

bool replace_zip_comment(const std::vector<unsigned char>& archive, const std::vector<unsigned char>& comment,
                         const std::string& shown_name, std::vector<unsigned char>& result, std::string& reason) {
  if (comment.size() > 65535) {
    reason = "the comment holds " + std::to_string(comment.size()) + " bytes, more than a zip comment can";
    return false;
  }
  zip_directory dir;
  if (!read_zip_directory_bytes(archive, shown_name, dir, reason)) return false;
  // The comment length stands 20 bytes into the end record, so the copy stops just before it and
  // drops the old length and comment.
  uint64_t length_at = dir.end_record_offset + 20;
  result.assign(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length_at));
  put_le16(result, static_cast<uint32_t>(comment.size()));
  result.insert(result.end(), comment.begin(), comment.end());
  return true;
}

bool read_zip_comment(const std::vector<unsigned char>& archive, std::vector<unsigned char>& comment) {
  zip_directory dir;
  std::string reason;
  if (!read_zip_directory_bytes(archive, "archive", dir, reason)) return false;
  uint64_t start = dir.end_record_offset + 22;  // after the end record
  comment.assign(archive.begin() + static_cast<std::ptrdiff_t>(start),
                 archive.begin() + static_cast<std::ptrdiff_t>(start + dir.comment_length));
  return true;
}

}  // namespace formats
