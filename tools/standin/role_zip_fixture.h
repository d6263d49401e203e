// The zip role tests' shared fixture: a scratch drive with the built
// PKUNZIP/PKZIP run on it, and zips written field by field for the layouts
// no zip tool makes.
#ifndef VORKELT_TOOLS_STANDIN_ROLE_ZIP_FIXTURE_H
#define VORKELT_TOOLS_STANDIN_ROLE_ZIP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/standin/standin_test_support.h"

extern const std::vector<std::string> exe_masks;

std::vector<unsigned char> bytes_of(const std::string& s);

struct ZipRole : ::testing::Test {
  standin_drive drive = make_standin_drive("zip");
  void TearDown() override { test_support::remove_tree(drive.root); }

  // A zip made by Info-ZIP from the given files, written into UPLOAD.
  void make_real_zip(const std::string& archive, const std::vector<member>& files,
                     const std::vector<std::string>& options = {});
  child_result extract(const std::string& archive, const std::vector<std::string>& masks = exe_masks,
                       const std::vector<std::string>& env = {});
};

std::string good_zip_bytes();

// A member written field by field, for the layouts no zip tool makes.
struct raw_member {
  std::string name;
  std::string data;
  uint16_t flags = 0;                   // bit 3: a data descriptor follows the data; bit 11: UTF-8 name
  std::string extra;                    // the same extra field in both headers
  std::string local_extra;              // after it, in the local header only
  bool local_zip64_sizes = false;       // its local header's sizes as zip64 placeholders (0xFFFFFFFF)
  std::string comment;                  // its central header's comment
  std::string before;                   // bytes before its local header that no entry claims
  std::string local_name;               // its local header's name, when not empty
  uint32_t local_size_skew = 0;         // added to the sizes its local header declares
  bool shares_previous_header = false;  // its central entry points at the previous member's header
  bool broken_local_signature = false;
  uint16_t first_disk = 0;
  // Stored (0) unless set: data is then the compressed bytes as they are,
  // declaring `original` bytes whose CRC is original_crc.
  uint16_t method = 0;
  uint32_t original = 0;
  uint32_t original_crc = 0;
};

struct raw_layout {
  std::string comment;
  std::string after;          // after the comment
  std::string central_slack;  // inside the central directory, counted in its size
  uint16_t disk = 0;          // the end record's disk numbers
};

raw_member raw(const std::string& name, const std::string& data, uint16_t flags = 0, const std::string& extra = "");
raw_layout layout(const std::string& comment, const std::string& after = "", const std::string& central_slack = "",
                  uint16_t disk = 0);
std::string build_zip(const std::vector<raw_member>& members, const raw_layout& layout = {});

// An Info-ZIP Unicode Path extra field naming the member `unicode`.
std::string unicode_path_field(const std::string& header_name, const std::string& unicode);

// A local header with its stored data, for hiding inside other bytes.
std::string local_entry(const std::string& name, const std::string& data);

// Contents of every file in a folder, sorted.
std::vector<std::string> folder_contents(const std::string& folder);

#endif
