// The zip end record and central directory, read directly: the limits and
// the re-comment need what the archive declares before any tool touches it.
#ifndef VORKELT_TOOLS_STANDIN_ZIP_DIRECTORY_H
#define VORKELT_TOOLS_STANDIN_ZIP_DIRECTORY_H

#include <cstdint>
#include <string>
#include <vector>

struct zip_directory {
  uint64_t file_size = 0;
  uint64_t end_record_offset = 0;  // where "PK\5\6" begins
  uint32_t comment_length = 0;
  uint64_t entries = 0;
  uint64_t total_original = 0;
  bool any_encrypted = false;
  std::string first_link;  // the first member stored as a Unix symbolic link
  std::vector<std::string> names;
};

// Finds the end record (the last one whose comment reaches the end of the
// file, else the last one whose comment fits in it) and walks the central
// directory. Zip64 archives are refused: the end record then carries
// placeholders, and the sizes that matter for the limits live elsewhere.
// False with a reason naming shown_name on anything malformed.
bool read_zip_directory(const std::string& host_path, const std::string& shown_name, zip_directory& dir,
                        std::string& reason);

// Same on bytes in memory.
bool read_zip_directory_bytes(const std::vector<unsigned char>& bytes, const std::string& shown_name,
                              zip_directory& dir, std::string& reason);

// Archive bytes with the comment replaced by exactly `comment` (at most
// 65535 bytes); whatever followed the old comment is dropped.
bool replace_zip_comment(const std::vector<unsigned char>& archive, const std::vector<unsigned char>& comment,
                         const std::string& shown_name, std::vector<unsigned char>& result, std::string& reason);

// The comment bytes of an archive in memory.
bool read_zip_comment(const std::vector<unsigned char>& archive, std::vector<unsigned char>& comment);

#endif
