// The LHA header walker: checks an .lzh archive's structure without
// decompressing anything, because lhasa's own test passes garbage, empty
// files, broken headers and archives cut at a member boundary.
//
// Accepted: header levels 0, 1 and 2 from offset 0, each member's header
// checksum (levels 0 and 1) or header CRC (level 2, when the header carries
// one), extended headers chained to their end, the data sizes chained from
// member to member up to the end byte 0x00, at most one file and one
// directory name header per member. After the end byte only transfer
// padding may follow (is_transfer_padding: fewer than 1024 bytes of 0x1A or
// 0x00). Anything else is a verdict of "not intact" with a reason naming the
// member and the fault.
#ifndef VORKELT_TOOLS_STANDIN_LHA_HEADERS_H
#define VORKELT_TOOLS_STANDIN_LHA_HEADERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Random access to an archive's bytes: a memory buffer, or an open file read
// block by block (headers only, so an upload of any size costs little).
struct archive_bytes {
  const unsigned char* data = nullptr;  // the buffer, when fd < 0
  uint64_t size = 0;
  int fd = -1;
};

archive_bytes bytes_of_buffer(const void* data, size_t size);
// Opens a host file for reading; false with error set ("open(<path>): ...").
bool open_archive_bytes(const std::string& host_path, archive_bytes& bytes, std::string& error);
void close_archive_bytes(archive_bytes& bytes);
// Reads up to n bytes at offset; returns the count, short at the end.
size_t read_archive_bytes(const archive_bytes& bytes, uint64_t offset, void* buffer, size_t n);

// CRC-16 as LHA and ARC use it: reflected polynomial 0xA001, initial 0.
uint16_t crc16_arc(const void* data, size_t n, uint16_t crc = 0);

struct lha_member {
  std::string name;         // directory and file name as stored, separators as "/"
  std::string header_name;  // the name field of a level 0 or 1 base header (a
                            // level-1 filename header overrides it)
  std::string method;  // the five method characters, "-lh5-"
  int level = 0;
  uint64_t header_offset = 0;
  uint64_t data_offset = 0;
  uint64_t compressed_size = 0;  // the member's data only; its bytes are
                                 // [header_offset, data_offset + compressed_size)
  uint64_t original_size = 0;
  int unix_mode = -1;    // from a Unix permission header, -1 when none
  bool is_link = false;  // a Unix symbolic link ("name|target")
};

struct lha_verdict {
  bool intact = false;
  std::string reason;  // why not intact; empty when intact
  std::vector<lha_member> members;
  uint64_t total_original = 0;    // declared, summed
  uint64_t total_compressed = 0;  // data bytes, summed
  uint64_t end_offset = 0;        // where the end byte sits
  bool has_link = false;          // some member is a symbolic link
};

// Walks every header. Stops at the first fault. An archive with no member is
// not intact either (there is nothing to screen).
lha_verdict walk_lha_headers(const archive_bytes& bytes);

// True for a member name that could lead outside the folder it is extracted
// into: an absolute name, a drive letter, or a ".." component.
bool is_traversal_name(const std::string& name);

// A member name or method as it may stand in a report line: printable
// ASCII kept, every other byte written as \xNN.
std::string printable(const std::string& s);

#endif
