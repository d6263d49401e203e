/*
 * Reads file descriptor 0 to its end under a size limit and, for a response file, takes the DOS
 * path from the first line; read_response_line calls read_all_stdin, so one call uses up the whole
 * input, not just that line.
 */
#include "tools/standin/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin {

bool read_all_stdin(std::vector<unsigned char>& bytes, size_t max_bytes, std::string& error) {
  bytes.clear();
  unsigned char buffer[8192];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("standard input cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    // Checked before the bytes are added, so bytes holds no more than max_bytes; input of exactly
    // that size is accepted.
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
      error = "standard input holds more than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

bool read_response_line(char prefix, std::string& dos_path, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!read_all_stdin(bytes, 65536, error)) return false;
  std::string line;
  for (unsigned char c : bytes) {
    if (c == '\r' || c == '\n' || c == 0x1A) break;
    line.push_back(static_cast<char>(c));
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  line = line.substr(start);
  if (line.empty()) {
    error = "standard input holds no response line";
    return false;
  }
  // A prefix with nothing behind it is refused, so dos_path is not empty on success.
  if (line[0] != prefix || line.size() == 1) {
    error = std::string("the response line \"") + line + "\" is not \"" + prefix + "\" and a file name";
    return false;
  }
  dos_path = line.substr(1);
  return true;
}

}  // namespace standin
