// The host files the self-check itself reads and writes: its samples in
// the scratch drive, what the programs wrote, their reports.
#ifndef VORKELT_CHECK_CHECK_HOST_FILES_H
#define VORKELT_CHECK_CHECK_HOST_FILES_H

#include <string>

namespace check {

bool is_directory(const std::string& host);

// The whole file; empty when it cannot be read.
std::string read_host_file(const std::string& path);

// Creates or empties the file and writes bytes; false when any of it fails.
bool write_host_file(const std::string& path, const std::string& bytes);

}  // namespace check

#endif
