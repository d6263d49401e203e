// What two other readers say an .lzh archive holds, set against our own
// header walk: lhasa's verbose listing ("lhasa v") and libarchive's reading
// of the archive as a stream ("bsdtar -tf -" with the archive on standard
// input). When the readers differ on the entries, some bytes are read by
// one of them only, and what one unpacker shows is not what another writes.
#ifndef VORKELT_TOOLS_STANDIN_LHA_LISTING_H
#define VORKELT_TOOLS_STANDIN_LHA_LISTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/standin/lha_headers.h"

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

// Empty when lhasa lists the walk's members, in order, with the same names
// (compared without case, "?" for a byte outside printable ASCII), methods
// and sizes; else why not, e.g. "lhasa lists 2 entries where its headers
// hold 3" (names escaped).
std::string lhasa_listing_fault(const lha_verdict& verdict, const std::vector<lhasa_listed_entry>& entries);

// The names of "bsdtar -tf -" read under the C.UTF-8 locale with
// lha:hdrcharset=ISO-8859-1, one a line, turned back into the bytes stored:
// bsdtar's escapes (\\, \a \b \f \n \r \t \v, \ooo) undone, then each
// character U+0000..U+00FF one byte. False with reason when a name holds
// anything else.
bool read_bsdtar_listing(const std::string& output, std::vector<std::string>& names, std::string& reason);

// Empty when bsdtar names the walk's members, in order (compared without
// case); else why not, e.g. "bsdtar lists 1 entry where its headers hold 2".
std::string bsdtar_listing_fault(const lha_verdict& verdict, const std::vector<std::string>& names);

#endif
