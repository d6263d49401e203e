// What two other readers say an .lzh archive holds, set against our own
// header walk: lhasa's verbose listing ("lhasa v") and libarchive's reading
// of the archive as a stream (stream_listing.h). When the readers differ on
// the entries, some bytes are read by one of them only, and what one
// unpacker shows is not what another writes.
#ifndef VORKELT_TOOLS_STANDIN_LHA_LISTING_H
#define VORKELT_TOOLS_STANDIN_LHA_LISTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/lha_headers.h"

namespace standin {

struct lhasa_listed_entry {
  std::string name;    // as lhasa printed it: lower-cased when stored all in
                       // capitals, every byte outside printable ASCII a "?"
  std::string method;  // "-lh5-"
  uint64_t packed = 0;
  uint64_t size = 0;
};

// The entry lines between the two rules of lhasa's verbose listing. Each
// reads "... PACKED SIZE RATIO -lhX- CRC4 STAMP(12) NAME": the method and
// CRC fix where the name begins, the three words before them are the sizes
// and the ratio. False with reason when a rule is missing or a line has
// another shape.
bool read_lhasa_listing(const std::string& output, std::vector<lhasa_listed_entry>& entries, std::string& reason);

// A member name as lhasa shows it: "." and empty folder parts dropped.
std::string lhasa_path(const std::string& name);

// Empty when lhasa lists the walk's members, in order, with the same names
// (lhasa_path of lhasa_name, compared without case, "?" for a byte outside
// printable ASCII), methods and sizes; else why not, e.g. "lhasa lists 2
// entries where its headers hold 3" (names escaped). A folder entry lhasa
// stops at (lha_member::lhasa_stops) is not among them: lhasa is given the
// archive without it.
std::string lhasa_listing_fault(const formats::lha_verdict& verdict, const std::vector<lhasa_listed_entry>& entries);

// The names libarchive lists (list_stream_file or list_stream_bytes with
// stream_lha: the UTF-8 of each header byte read as ISO-8859-1) turned
// back into the bytes stored, each character U+0000..U+00FF one byte.
// False with reason when a name holds anything else.
bool read_libarchive_names(const std::vector<std::string>& listed, std::vector<std::string>& names,
                           std::string& reason);

// Empty when libarchive names the walk's members, in order (compared
// without case, "\\" and "/" alike: libarchive leaves the separator of a
// level-1 base header as stored); else why not, e.g. "libarchive lists 1
// entry where its headers hold 2".
std::string libarchive_listing_fault(const formats::lha_verdict& verdict, const std::vector<std::string>& names);

// libarchive refuses some headers that lhasa reads: the methods -lhx- and
// -pm0- to -pm2-, LArc methods above level 0, an attribute byte other
// than 0x20 above level 0, the OS-9/68k level-2 length, a directory header
// without its closing separator (the Amiga LHA 1.22), a level-2 or 3
// header without a common header; and it reads names in the code page a
// code-page header names, where we compare bytes. So that it still reads
// every member, libarchive reads a copy in which only those are rewritten: the
// method as -lh5- (a listing decodes nothing), the attribute as 0x20, the
// OS-9/68k header with its true length (and marked as made on Unix), a
// 0xFF closing the directory, a common header put first, a code-page
// header as a comment, with the lengths, checksum and CRC that cover them
// made to match. Every other byte is as uploaded, so libarchive still
// walks each member's extended headers, names and sizes on its own; the
// rewritten fields themselves are vouched for by our walk and lhasa's
// listing only.
//
// header: the member's bytes [header_offset, data_offset). True with the
// rewritten header in `out` when libarchive needs one; false when it reads
// the header as uploaded, or when no rewritten header can be made (a
// level-2 header would outgrow its 16-bit length), so that libarchive
// reads it as uploaded and says what it makes of it.
bool libarchive_readable_header(const formats::lha_member& m, const std::vector<unsigned char>& header,
                                std::vector<unsigned char>& out);

}  // namespace standin

// The archive readers and their tests (moving out of the stand-ins) still
// name these unqualified.
using standin::lhasa_listed_entry;
using standin::lhasa_listing_fault;
using standin::lhasa_path;
using standin::libarchive_listing_fault;
using standin::libarchive_readable_header;
using standin::read_lhasa_listing;
using standin::read_libarchive_names;

#endif
