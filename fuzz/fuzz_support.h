// Shared by the fuzz targets: scratch drives and the failure report.
#ifndef VORKELT_FUZZ_FUZZ_SUPPORT_H
#define VORKELT_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The host root of a scratch drive for one target, made and mapped on first
// use (an empty directory under /tmp, removed at exit) and made the current
// drive on every call, so targets sharing a process never see each other's
// files. letter is 'C' to 'Z'.
const std::string& fuzz_drive(char letter);
// Whether that scratch drive was made already; neither makes it nor makes
// it current.
bool fuzz_drive_made(char letter);
// Its host root ("" when not made), mapped or hidden, without making it
// current.
std::string fuzz_drive_root(char letter);

// Writes bytes to a host file, replacing it; aborts when that fails, since
// the target then tests nothing.
void fuzz_write_file(const std::string& host_path, const void* data, size_t size);
std::string fuzz_read_file(const std::string& host_path);

// The sorted names, sizes and modes of everything under a host directory,
// one line each: two snapshots differ when anything was written.
std::string fuzz_tree_snapshot(const std::string& host_root);

// The lines a DOS program reads from these bytes: each ends at its CR (a
// LF right after it belongs to the line end), is cut at 255 characters,
// and Ctrl-Z or the end of the bytes ends the text. The model the readers
// are checked against.
std::vector<std::string> model_text_lines(const uint8_t* data, size_t size);

// Reports a broken promise of target and aborts.
[[noreturn]] void fuzz_fail(const char* target, const std::string& what);

#define FUZZ_CHECK(target, condition, what)        \
  do {                                             \
    if (!(condition)) fuzz_fail((target), (what)); \
  } while (0)

#endif
