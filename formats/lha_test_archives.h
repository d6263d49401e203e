// LZH members written byte by byte, for the self-check's samples and the
// tests: lhasa cannot create archives, so they are stored (-lh0-) or packed
// as literals; plain ones, names the readers may see differently, entries
// some reader stops at, and one archive of every form lhasa reads.
#ifndef VORKELT_FORMATS_LHA_TEST_ARCHIVES_H
#define VORKELT_FORMATS_LHA_TEST_ARCHIVES_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/test_archives.h"

namespace formats {

struct lzh_ext_header {
  unsigned char type;
  std::string data;
};

// One member of any header level, laid out as the real writers do.
struct lzh_member_spec {
  int level = 2;
  std::string method = "-lh0-";
  std::string data;                      // what the member unpacks to (its size and CRC)
  std::string packed;                    // the stored bytes; empty: data as is
  std::string base_name;                 // levels 0 and 1
  std::vector<lzh_ext_header> extended;  // levels 1 to 3, in chain order
  unsigned char attribute = 0x20;
  unsigned char os_id = 'M';
  bool common_header = true;        // levels 2 and 3: a header CRC first in the chain
  std::string padding;              // level 2: bytes after the chain
  bool os9_68k_length = false;      // level 2: a length 2 short, as the OS-9/68k LHA writes
  std::string level0_area;          // level 0: the extension area after the data CRC
  uint32_t dos_stamp = 0x1CC16000;  // levels 0 and 1 (1 June 1994, noon); 2 and 3 get a Unix time
};

// The member's header and packed data. (A level-1 common header is left
// with a zero CRC for the caller to fill in.)
std::string lzh_member_bytes(const lzh_member_spec& m);

// A stored LZH member at header level 0, 1 or 2. Level 0 keeps the name
// (which may hold "\\") in the base header; level 1 puts it in a filename
// extended header; level 2 splits "dir/name" into directory and filename
// extended headers and carries a header CRC.
std::string lzh_member(int level, const std::string& name, const std::string& data);

// A level-1 member whose base header says one name and whose filename
// extended header says another (readers go by the extended one).
std::string lzh_two_named_member(const std::string& base_name, const std::string& file_name, const std::string& data);

// The same with two filename extended headers.
std::string lzh_twice_named_member(const std::string& first, const std::string& second, const std::string& data);

// A level-0 directory entry: lhasa's listing, test and extraction all stop
// at it, while other readers go on to the members after it.
std::string lzh_level0_directory(const std::string& name);

// Folder entries at level 0 as Unix and OS-9 archivers write them: method
// -lhd-, no data, the DOS directory attribute 0x10 and the creator's
// extension area after the CRC: Unix's ('U', the time, mode 040755, owner
// and group 1000) or OS-9's ('9', the OS-9 attribute word 0x00BF, whose bit
// 0x80 marks a directory, then its own fields with the 0xCC lhasa checks).
// The name as the archiver stored it: with or without a closing separator.
std::string lzh_unix_folder(const std::string& name);
std::string lzh_os9_folder(const std::string& name);

// A stored member as the Amiga LHA writes it at level 0 or 1: its file
// comment after a NUL in the base header's name field.
std::string lzh_amiga_member(int level, const std::string& name, const std::string& comment, const std::string& data);

// Level-1 stored members with their names in the base header, and the end
// byte.
made_archive stored_lzh(const std::vector<archive_member>& members, uint32_t dos_stamp);

// Packed data that the -lh4- to -lh7- and -lhx- decoders unpack to `data`
// (at most 65535 bytes): one block of literals, each an 8-bit code.
// offset_bits: 4 for -lh4- and -lh5-, 5 for the others.
std::string literal_block(const std::string& data, int offset_bits);

// -lzs- packed as literals: a 1 bit before each byte.
std::string lzs_literals(const std::string& data);

// -lz5- packed as literals: a flag byte 0xFF before every eight bytes.
std::string lz5_literals(const std::string& data);

// A MacBinary header as MacLHA puts it before a member's data fork, with
// the resource fork after the data (padded to 128 bytes in all).
// unix_time: the member's time (lzh_member_bytes writes 0x5F000000 at
// levels 2 and 3, and the DOS time of 1 June 1994, noon, at levels 0 and 1).
std::string macbinary(const std::string& name, const std::string& data_fork, const std::string& resource_fork,
                      uint32_t unix_time);

struct lhasa_form {
  const char* name;
  std::string archive;             // with its end byte
  std::vector<std::string> names;  // the members as the walk names them
  bool has_data = true;            // false: its one member is empty
  std::vector<std::string> texts;  // the uploader text in its headers, in order
};

// One archive for each header level, extended header and method that
// lhasa 0.3.1 reads (and tests intact), each member holding `data`.
std::vector<lhasa_form> lhasa_forms(const std::string& data);

}  // namespace formats

#endif
