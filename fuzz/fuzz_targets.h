// The fuzz targets: one entry per reader of outside bytes. Each takes one
// input, drives the real code on it (in memory or through a file on a
// scratch drive) and checks what must hold whatever the bytes are. A
// broken promise aborts the process, so libFuzzer reports it as a crash and
// the replay test fails on it. Built into the normal build too, so every
// kept finding is replayed by ctest without libFuzzer.
#ifndef VORKELT_FUZZ_FUZZ_TARGETS_H
#define VORKELT_FUZZ_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

int fuzz_config_reader(const uint8_t* data, size_t size);
int fuzz_text_lines(const uint8_t* data, size_t size);
int fuzz_log_append(const uint8_t* data, size_t size);
int fuzz_dos_names(const uint8_t* data, size_t size);
int fuzz_lha_headers(const uint8_t* data, size_t size);
int fuzz_arc_headers(const uint8_t* data, size_t size);
int fuzz_zip_directory(const uint8_t* data, size_t size);
int fuzz_arj_headers(const uint8_t* data, size_t size);
int fuzz_standin_arguments(const uint8_t* data, size_t size);
int fuzz_standin_settings(const uint8_t* data, size_t size);

struct fuzz_target_entry {
  const char* name;  // also the folder of its corpus and regressions
  int (*run)(const uint8_t*, size_t);
};

extern const fuzz_target_entry fuzz_target_table[];
extern const int fuzz_target_count;

#endif
