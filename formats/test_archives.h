// Small archives of stored members, written byte by byte: the self-check's
// known-good and known-bad samples (it may not need an archiver of its own)
// and the tests' fixtures, including shapes the real tools refuse to make
// (traversal names, links). LZH members are built in lha_test_archives.h.
//
// A DOS stamp is the date in the high half, the time in the low one.
#ifndef VORKELT_FORMATS_TEST_ARCHIVES_H
#define VORKELT_FORMATS_TEST_ARCHIVES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

struct archive_member {
  std::string name;  // as stored
  std::string data;
  uint32_t unix_mode = 0;  // zip only; nonzero: made on Unix with this mode
                           // (0120777 = a link whose data is the target)
};

struct made_archive {
  std::string bytes;
  // Where the first member's data begins and how long it is; a copy cut in
  // the middle of it is damaged for every reader.
  size_t first_data_offset = 0;
  size_t first_data_length = 0;
};

// ------------------------------------------------------------------ zip
// A raw deflate stream of plain, as a zip member's data holds it.
std::string raw_deflate(const std::string& plain);

// The pieces, for archives written in parts (the data never held whole).
std::string zip_local_header(const std::string& name, uint32_t crc, uint32_t size, uint32_t dos_stamp);
std::string zip_central_header(const std::string& name, uint32_t crc, uint32_t size, uint32_t local_offset,
                               uint32_t dos_stamp, uint32_t unix_mode = 0);
std::string zip_end_record(uint32_t entries, uint32_t central_size, uint32_t central_offset,
                           const std::string& comment);
// Members stored (method 0), made by DOS unless a member has a unix_mode.
made_archive stored_zip(const std::vector<archive_member>& members, const std::string& comment, uint32_t dos_stamp);

// ------------------------------------------------------------------ ARJ
// A main header naming archive_name, then each member stored (method 0) as
// a binary file made on DOS, then the end header.
made_archive stored_arj(const std::vector<archive_member>& members, const std::string& archive_name,
                        uint32_t dos_stamp);

// ------------------------------------------------------------------ ARC
// One member: method 2 (stored), or the given method with data as is.
std::string arc_member(const std::string& name, const std::string& data, int method = 2,
                       uint32_t original_size = UINT32_MAX, uint32_t dos_stamp = 0x1CC16000);
std::string arc_end();  // 1A 00
made_archive stored_arc(const std::vector<archive_member>& members, uint32_t dos_stamp);
// A PAK record after the end marker: FE, type, member number, length, bytes.
std::string pak_record_bytes(int type, int member, const std::string& bytes);
std::string pak_records_end();  // FE 00

}  // namespace formats

#endif
