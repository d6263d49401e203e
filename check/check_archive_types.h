// The archive types the screener serves, and which configured program
// extracts, tests and re-comments each.
#ifndef VORKELT_CHECK_CHECK_ARCHIVE_TYPES_H
#define VORKELT_CHECK_CHECK_ARCHIVE_TYPES_H

#include "config/config_record.h"

namespace check {

struct archive_type_info {
  const char* extension;  // as the screener compares it
  const char* upper;      // as a file name carries it
  int program_slot;       // the archiver that extracts and tests it
  const char* program;    // its name for the operator
  const char* stand_in;   // the stand-in's file name
  bool recommented;
};

constexpr int archive_type_count = 6;

inline constexpr archive_type_info archive_types[archive_type_count] = {
    {".zip", "ZIP", slot::pkunzip_path, "PKUNZIP", "pkunzip.exe", true},
    {".lzh", "LZH", slot::lha_path, "LHA", "lha.exe", false},
    {".arc", "ARC", slot::pak_path, "PAK", "pak.exe", true},
    {".pak", "PAK", slot::pak_path, "PAK", "pak.exe", true},
    {".arj", "ARJ", slot::arj_path, "ARJ", "arj.exe", true},
    {".sdn", "SDN", slot::pak_path, "PAK", "pak.exe", false},
};

}  // namespace check

#endif
