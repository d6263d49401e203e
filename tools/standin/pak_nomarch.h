// What nomarch makes of an ARC archive: the names it writes and shows for a
// member, and its verbose listing read back, so that an archive in which
// nomarch and our header walk see different entries fails its test.
//
// nomarch keeps the low seven bits of every name byte (so 0xC5 reads as
// "E", 0x8A as a line feed and 0x80 as the end of the name), shows the name
// so in "nomarch -lvU", and writes it lower-cased with "/" turned into "_"
// ("\\" is kept).
#ifndef VORKELT_TOOLS_STANDIN_PAK_NOMARCH_H
#define VORKELT_TOOLS_STANDIN_PAK_NOMARCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/arc_headers.h"

namespace standin {

// The name as "nomarch -lvU" shows it.
std::string nomarch_shown_name(const std::string& stored);
// The name of the file nomarch writes into its current directory.
std::string nomarch_written_name(const std::string& stored);

struct nomarch_entry {
  std::string name;  // as listed, trailing blanks cut (the listing pads names)
  int method = 0;
  uint64_t compressed_size = 0;
  uint64_t original_size = 0;
  unsigned crc = 0;
};

// Reads the standard output of "nomarch -lvU": one line per entry,
//   NAME<blanks>\tMETHOD (Kind)\tCOMPRESSED ORIGINAL  DATE TIME  CRC
// False with error naming the line when one has another shape.
bool parse_nomarch_listing(const std::string& listing, std::vector<nomarch_entry>& entries, std::string& error);

// Empty when the walk's members and the listing's entries match one for
// one, in order, by name, method, both sizes and CRC; else the first
// disagreement, naming the entry ("entry 3 (EVIL.EXE) is seen by nomarch
// only", "... by the header walk only", "entry 2 (A.COM) differs between
// the header walk and nomarch"). Names appear escaped.
std::string compare_with_nomarch(const formats::arc_verdict& verdict, const std::vector<nomarch_entry>& entries);

}  // namespace standin

#endif
