// Random access to an archive's bytes: a memory buffer, or a descriptor the
// caller opened, read block by block (headers only, so an upload of any
// size costs little).
#ifndef VORKELT_FORMATS_ARCHIVE_BYTES_H
#define VORKELT_FORMATS_ARCHIVE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

struct archive_bytes {
  const unsigned char* data = nullptr;  // the buffer, when fd < 0
  uint64_t size = 0;
  int fd = -1;  // not owned: the caller closes it
  // From end_at on, the bytes are end's, not the file's: an archive with a
  // new end that is not written yet (not owned).
  uint64_t end_at = 0;
  const unsigned char* end = nullptr;
};

archive_bytes bytes_of_buffer(const void* data, size_t size);
// size bytes read with pread from fd (its file offset is left alone).
archive_bytes bytes_of_descriptor(int fd, uint64_t size);
// bytes up to at, then new_end (held by the caller meanwhile), as if that
// end had been written over the rest. REQUIRES: at <= bytes.size.
archive_bytes with_new_end(const archive_bytes& bytes, uint64_t at, const void* new_end, size_t size);
// Reads up to n bytes at offset; returns the count, short at the end.
size_t read_archive_bytes(const archive_bytes& bytes, uint64_t offset, void* buffer, size_t n);
// All of [offset, offset + length) into out; false when any of it is
// missing or cannot be read.
bool read_archive_span(const archive_bytes& bytes, uint64_t offset, uint64_t length, std::vector<unsigned char>& out);

}  // namespace formats

#endif
