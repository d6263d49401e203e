/*
 * Answers reads at any offset from a buffer or a descriptor through one bounded call. The makers
 * build small views that own nothing, so the memory or descriptor behind them must outlive them. A
 * read is clipped to the view's size, then served from the replacement end, the buffer or pread.
 */
#include "formats/archive_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace formats {

archive_bytes bytes_of_buffer(const void* data, size_t size) {
  archive_bytes b;
  b.data = static_cast<const unsigned char*>(data);
  b.size = size;
  return b;
}

archive_bytes bytes_of_descriptor(int fd, uint64_t size) {
  archive_bytes b;
  b.fd = fd;
  b.size = size;
  return b;
}

archive_bytes with_new_end(const archive_bytes& bytes, uint64_t at, const void* new_end, size_t size) {
  archive_bytes b = bytes;
  b.end_at = at;
  b.end = static_cast<const unsigned char*>(new_end);
  b.size = at + size;
  return b;
}

size_t read_archive_bytes(const archive_bytes& bytes, uint64_t offset, void* buffer, size_t n) {
  if (offset >= bytes.size) return 0;
  if (n > bytes.size - offset) n = static_cast<size_t>(bytes.size - offset);
  if (bytes.end != nullptr && offset + n > bytes.end_at) {
    // With end_at 100 and size 120, reading 20 bytes at 90 takes 10 from the old source and 10
    // from the start of end.
    size_t before = offset < bytes.end_at ? static_cast<size_t>(bytes.end_at - offset) : 0;
    archive_bytes head = bytes;
    head.end = nullptr;
    head.size = bytes.end_at;
    size_t got = before > 0 ? read_archive_bytes(head, offset, buffer, before) : 0;
    if (got < before) return got;
    uint64_t from = offset + before - bytes.end_at;
    std::memcpy(static_cast<char*>(buffer) + before, bytes.end + from, n - before);
    return n;
  }
  if (bytes.fd < 0) {
    std::memcpy(buffer, bytes.data + offset, n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(bytes.fd, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
    // An interrupted call is repeated; end of file or another error ends the loop with a short
    // count.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool read_archive_span(const archive_bytes& bytes, uint64_t offset, uint64_t length, std::vector<unsigned char>& out) {
  // Subtracting keeps a huge length from wrapping past the test.
  if (offset > bytes.size || length > bytes.size - offset) return false;
  out.resize(length);
  return length == 0 || read_archive_bytes(bytes, offset, out.data(), length) == length;
}

}  // namespace formats
