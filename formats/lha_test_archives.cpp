/*
 * Writes LZH archives byte by byte for the tests, at header levels 0 to 3, without any outside
 * archiver. A caller fills an lzh_member_spec and lzh_member_bytes lays it out; the smaller
 * builders set up a spec for one situation and go through it as well. It returns one member
 * without the end byte, so members can be joined and the end byte added last. literal_block,
 * lzs_literals and lz5_literals supply packed data that holds literals and no matches, and
 * lhasa_forms puts all of this together into a list of archives with the names a walk should find.
 */
#include "formats/lha_test_archives.h"

#include "formats/crc.h"
#include "formats/little_endian.h"

namespace formats {

namespace {

// With a field of 2 the value has to stay within 65535, which limits an extended header at levels
// 1 and 2 to 65532 bytes of data.
void put_size(std::string& s, int field, uint32_t v) {
  if (field == 4)
    put_le32(s, v);
  else
    put_le16(s, v);
}

// The chain: the first size, then each header's type and data followed by
// the size of the next; 0 ends it.
std::string ext_chain(const std::vector<lzh_ext_header>& headers, int field) {
  std::string out;
  // A size counts the type byte, the data and the size field that ends the header. For "A.EXE"
  // with two-byte fields that is 1 + 5 + 2 = 8, and the whole chain takes 10 bytes: 8, the header,
  // and its closing 0. With no headers the chain is a lone zero size.
  put_size(out, field, headers.empty() ? 0 : static_cast<uint32_t>(1 + headers[0].data.size() + field));
  for (size_t i = 0; i < headers.size(); ++i) {
    out += static_cast<char>(headers[i].type);
    out += headers[i].data;
    put_size(out, field, i + 1 < headers.size() ? static_cast<uint32_t>(1 + headers[i + 1].data.size() + field) : 0);
  }
  return out;
}

// Folder headers separate their parts with 0xFF, so "SUB/" becomes "SUB" and one 0xFF byte. The
// length stays the same.
std::string dir_ff(const std::string& dir) {
  std::string out = dir;
  for (char& c : out)
    if (c == '/') c = '\xFF';
  return out;
}

// Bits written from the most significant down, the last byte padded with
// zero bits, as the LZH decoders read them.
struct bit_writer {
  std::string out;
  // Holds the bits not yet written out, the newest lowest. Between calls there are 0 to 7 of them,
  // as many as filled says.
  unsigned value = 0;
  int filled = 0;

  // Appends the lowest `bits` bits of v, highest first, and ignores those above. put(10, 5) adds
  // 01010.
  void put(unsigned v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      value = (value << 1) | ((v >> i) & 1);
      if (++filled == 8) {
        out += static_cast<char>(value);
        value = 0;
        filled = 0;
      }
    }
  }
  // Moves the leftover bits to the top of a last byte: three bits 101 give 0xA0. Call it once,
  // after the last put, since it does not clear the leftover.
  std::string finish() {
    if (filled > 0) out += static_cast<char>(value << (8 - filled));
    return out;
  }
};

}  // namespace

std::string lzh_member_bytes(const lzh_member_spec& m) {
  // An empty `packed` means the data is stored as it is. The original size and the data CRC come
  // from m.data in either case, so `packed` has to unpack to exactly that.
  const std::string packed = m.packed.empty() ? m.data : m.packed;
  if (m.level == 0 || m.level == 1) {
    std::string chain = m.level == 1 ? ext_chain(m.extended, 2) : std::string();
    std::string body = m.method;
    // At level 1 this size counts the extended headers too, less the chain's first two bytes,
    // which sit in the base header. Two bytes of data behind a filename header "A.EXE" give 2 + 10
    // - 2 = 10.
    put_le32(body, static_cast<uint32_t>(packed.size() + (chain.empty() ? 0 : chain.size() - 2)));
    put_le32(body, static_cast<uint32_t>(m.data.size()));
    put_le32(body, m.dos_stamp);
    body += static_cast<char>(m.attribute);
    body += static_cast<char>(m.level);
    body += static_cast<char>(m.base_name.size());
    body += m.base_name;
    put_le16(body, crc16_arc(m.data));
    if (m.level == 0) body += m.level0_area;
    // The base header ends with the system byte and the size of the first extended header. The
    // rest of the chain follows outside it, so the checksum below does not cover it.
    if (m.level == 1) body += static_cast<char>(m.os_id) + chain.substr(0, 2);
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    std::string h;
    // One byte for the size of the body, which must not pass 255. The fixed fields take 22 bytes
    // at level 0 and 25 at level 1, leaving 233 for name and area together, or 230 for a level-1
    // name.
    h += static_cast<char>(body.size());
    h += static_cast<char>(sum & 0xFF);
    return h + body + (m.level == 1 ? chain.substr(2) : std::string()) + packed;
  }
  const int field = m.level == 3 ? 4 : 2;
  std::vector<lzh_ext_header> headers = m.extended;
  // It has to come first: the CRC is patched in at a fixed offset further down. Its two bytes
  // start as zero, which is also how they count in the CRC.
  if (m.common_header) headers.insert(headers.begin(), lzh_ext_header{0x00, std::string(2, '\0')});
  // Level 3 opens with its word size, 4. Level 2 opens with the header length, unknown until the
  // chain is written, so two zero bytes hold its place.
  std::string h = m.level == 3 ? std::string("\x04\x00", 2) : std::string(2, '\0');
  h += m.method;
  put_le32(h, static_cast<uint32_t>(packed.size()));
  put_le32(h, static_cast<uint32_t>(m.data.size()));
  // Levels 2 and 3 keep Unix seconds in this field, so m.dos_stamp has no effect on them.
  put_le32(h, 0x5F000000);  // a Unix time
  h += static_cast<char>(m.attribute);
  h += static_cast<char>(m.level);
  put_le16(h, crc16_arc(m.data));
  h += static_cast<char>(m.os_id);
  if (m.level == 3) h += std::string(4, '\0');  // the length, below
  h += ext_chain(headers, field) + m.padding;
  // A level-2 length whose low byte is 0 would read as the end byte.
  if (m.level == 2 && (h.size() & 0xFF) == 0) h += '\0';
  uint32_t length = static_cast<uint32_t>(h.size());
  if (m.level == 2) {
    // Two less than the true length, so a header of 60 bytes says 58. The CRC below still runs
    // over all 60.
    uint32_t stored = m.os9_68k_length ? length - 2 : length;
    set_le16(h, 0, stored);
  } else {
    set_le32(h, 24, length);
  }
  if (m.common_header) {
    // Past the first size field and the type byte: 24 + 2 + 1 = 27 at level 2, 28 + 4 + 1 = 33 at
    // level 3. The length must already be in place, since the CRC covers it.
    size_t at = (m.level == 3 ? 28 : 24) + field + 1;
    uint16_t c = crc16_arc(h);  // over the whole header, its own field still zero
    set_le16(h, at, c);
  }
  return h + packed;
}

// Puts the name where the level keeps it: in the base header at level 0, whole in a filename
// header at level 1, split over two headers above that.
std::string lzh_member(int level, const std::string& name, const std::string& data) {
  lzh_member_spec m;
  m.level = level;
  m.data = data;
  if (level == 0) {
    m.base_name = name;
  } else if (level == 1) {
    m.extended = {{0x01, name}};
  } else {
    size_t slash = name.find_last_of('/');
    m.extended = {{0x01, slash == std::string::npos ? name : name.substr(slash + 1)}};
    // The folder keeps its last separator: "D/B.COM" gives the file name "B.COM" and the folder
    // "D" with 0xFF behind it. Without a slash no folder header is written.
    if (slash != std::string::npos) m.extended.push_back({0x02, dir_ff(name.substr(0, slash + 1))});
  }
  return lzh_member_bytes(m);
}

// The two names differ on purpose: one in the base header, one in the filename header that
// overrides it.
std::string lzh_two_named_member(const std::string& base_name, const std::string& file_name, const std::string& data) {
  lzh_member_spec m;
  m.level = 1;
  m.base_name = base_name;
  m.data = data;
  m.extended = {{0x01, file_name}};
  return lzh_member_bytes(m);
}

std::string lzh_twice_named_member(const std::string& first, const std::string& second, const std::string& data) {
  lzh_member_spec m;
  m.level = 1;
  m.data = data;
  m.extended = {{0x01, first}, {0x01, second}};
  return lzh_member_bytes(m);
}

// The name must bring its own separator at the end ("DIR\\") if the entry is to have a folder
// part; none is added here.
std::string lzh_level0_directory(const std::string& name) {
  lzh_member_spec m;
  m.level = 0;
  m.method = "-lhd-";
  m.base_name = name;
  return lzh_member_bytes(m);
}

std::string lzh_unix_folder(const std::string& name) {
  lzh_member_spec m;
  m.level = 0;
  m.method = "-lhd-";
  m.base_name = name;
  m.attribute = 0x10;
  // Built from single characters, as the literal "U\0" would end at its NUL and lose the second
  // byte. With the fields below the area comes to 12 bytes.
  m.level0_area = std::string{'U', '\0'};
  put_le32(m.level0_area, 0x5F000000);
  // Octal 040000 marks a directory and 0755 gives its permissions: 0x41ED, stored as ED 41.
  put_le16(m.level0_area, 040755);
  put_le16(m.level0_area, 1000);
  put_le16(m.level0_area, 1000);
  return lzh_member_bytes(m);
}

std::string lzh_os9_folder(const std::string& name) {
  lzh_member_spec m;
  m.level = 0;
  m.method = "-lhd-";
  m.base_name = name;
  m.attribute = 0x10;
  // lhasa takes the attribute word at 1 and wants it again at 17, and 0xCC at 9.
  m.level0_area =
      std::string("\x39\xBF\x00\x00\xC3\x16\x00\x0F\x00\xCC\x18\x07\x09\x03\x01\x16\x00\xBF\x00\x00\x00\x00", 22);
  return lzh_member_bytes(m);
}

// For levels 0 and 1 only, since the layout of 2 and 3 never writes base_name. The length byte
// counts name, NUL and comment together: "A.EXE" with "note" gives 10, and a reader finds the
// comment behind the NUL.
std::string lzh_amiga_member(int level, const std::string& name, const std::string& comment, const std::string& data) {
  lzh_member_spec m;
  m.level = level;
  m.base_name = name + std::string(1, '\0') + comment;
  m.data = data;
  m.os_id = 'A';
  return lzh_member_bytes(m);
}

made_archive stored_lzh(const std::vector<archive_member>& members, uint32_t dos_stamp) {
  made_archive a;
  for (size_t i = 0; i < members.size(); ++i) {
    lzh_member_spec m;
    m.level = 1;
    m.base_name = members[i].name;
    m.data = members[i].data;
    m.dos_stamp = dos_stamp;
    std::string member = lzh_member_bytes(m);
    if (i == 0) {
      // The data is the last part of a member, so its start is the member's end less its length.
      // With no members both fields keep their defaults and the archive is just the end byte.
      a.first_data_offset = a.bytes.size() + member.size() - m.data.size();
      a.first_data_length = m.data.size();
    }
    a.bytes += member;
  }
  a.bytes.push_back(0);
  return a;
}

// One block of literals for the -lh4- to -lh7- family. offset_bits must be the width the method
// uses (4 for -lh4- and -lh5-, 5 for the others here), or the data after the tables is read from
// the wrong bit. The count field limits data to 65535 bytes. "MZ" with 4 takes 43 bits of tables
// and 16 of data, 8 bytes once padded.
std::string literal_block(const std::string& data, int offset_bits) {
  bit_writer w;
  w.put(static_cast<unsigned>(data.size()), 16);  // commands in the block
  w.put(0, 5);                                    // the code-length table: a single code,
  w.put(10, 5);                                   // length 8 (stored as 8 + 2)
  w.put(256, 9);                                  // 256 literal codes, each of that length
  w.put(0, offset_bits);                          // a single offset code (never used)
  w.put(0, offset_bits);
  // 256 codes of 8 bits use up the whole code space in order, so the code for a byte is the byte
  // itself.
  for (unsigned char c : data) w.put(c, 8);
  return w.finish();
}

std::string lzs_literals(const std::string& data) {
  bit_writer w;
  // A flag bit of 1 in front of the byte marks a literal: 'M' (0x4D) is written as 1 01001101.
  for (unsigned char c : data) w.put(0x100 | c, 9);
  return w.finish();
}

std::string lz5_literals(const std::string& data) {
  std::string out;
  // A flag byte with all eight bits set announces eight literals, and the last group may be
  // shorter: 10 bytes become 1 + 8 + 1 + 2 = 12.
  for (size_t i = 0; i < data.size(); i += 8) out += '\xFF' + data.substr(i, 8);
  return out;
}

std::string macbinary(const std::string& name, const std::string& data_fork, const std::string& resource_fork,
                      uint32_t unix_time) {
  std::string h(128, '\0');
  h[1] = static_cast<char>(name.size());
  // Replaces as many bytes as it writes, so the header stays 128 long. The name has to end before
  // 0x53, where the sizes start.
  h.replace(2, name.size(), name);
  // Highest byte first, unlike the little-endian fields of LZH.
  auto put_be = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put_be(0x53, static_cast<uint32_t>(data_fork.size()));
  put_be(0x57, static_cast<uint32_t>(resource_fork.size()));
  // The constant is the number of seconds from 1904 to 1970. The sum wraps in 32 bits from a
  // unix_time of 2212122496 on.
  put_be(0x5F, unix_time + 2082844800u);  // counted from 1904
  std::string all = h + data_fork + resource_fork;
  // Rounds up to whole 128-byte blocks: 138 bytes become 256, while a multiple of 128 stays as it
  // is.
  all.resize((all.size() + 127) / 128 * 128, '\0');
  return all;
}

std::vector<lhasa_form> lhasa_forms(const std::string& data) {
  auto one = [](const lzh_member_spec& m) { return lzh_member_bytes(m) + std::string(1, '\0'); };
  auto level2 = [&](const std::string& name, std::vector<lzh_ext_header> more = {}) {
    lzh_member_spec m;
    m.data = data;
    m.extended = {{0x01, name}};
    m.extended.insert(m.extended.end(), more.begin(), more.end());
    return m;
  };
  // Empty `bytes` falls back to the plain data in lzh_member_bytes, which suits the methods that
  // store. For the others the caller passes data already encoded for that method. At level 0 there
  // is no chain, so the name moves to the base header.
  auto packed = [&](int level, const std::string& method, const std::string& bytes) {
    lzh_member_spec m = level2("A.EXE");
    m.level = level;
    if (level == 0) {
      m.base_name = "A.EXE";
      m.extended.clear();
    }
    m.method = method;
    m.packed = bytes;
    return m;
  };
  std::vector<lhasa_form> forms;
  // For archives of one member whose uploader text is empty. The fourth value is true where the
  // archive holds file data, and false for the empty members further down.
  auto add = [&](const char* name, const lzh_member_spec& m, const std::string& walked) {
    forms.push_back({name, one(m), {walked}, true, {}});
  };

  // Header levels and the extended headers their writers use.
  lzh_member_spec l0 = packed(0, "-lh0-", "");
  l0.base_name = "SUB\\A.EXE";
  add("level 0, a folder in the name", l0, "SUB/A.EXE");
  lzh_member_spec l0d = packed(0, "-lh0-", "");
  l0d.base_name = ".\\A.EXE";
  add("level 0, a name in the current folder", l0d, "./A.EXE");
  lzh_member_spec l0u = packed(0, "-lh0-", "");
  l0u.level0_area = std::string("U\x00\x00\x00\x00\x5F\xA4\x81\xE8\x03\xE8\x03", 12);  // LHa for UNIX
  add("level 0, Unix extension area", l0u, "A.EXE");
  lzh_member_spec l1 = level2("A.EXE", {{0x02, dir_ff("SUB/")}, {0x40, std::string("\x20\x00", 2)}});
  l1.level = 1;
  add("level 1, file, folder and attribute headers", l1, "SUB/A.EXE");
  lzh_member_spec l1c = level2("A.EXE");
  l1c.level = 1;
  l1c.extended.insert(l1c.extended.begin(), lzh_ext_header{0x00, std::string(2, '\0')});
  {
    // A level-1 common header's CRC covers the base and extended headers.
    std::string bytes = lzh_member_bytes(l1c);
    // The base header is 2 + bytes[0] long and already ends with the first size, so the chain's
    // type byte comes next and the CRC after it.
    size_t crc_at = 2 + static_cast<unsigned char>(bytes[0]) + 1;
    // Everything before the data, with the CRC field still zero. The end byte is not there yet, so
    // taking off the data size is enough. The form is then added directly, as add would build the
    // bytes anew without this CRC.
    uint16_t c = crc16_arc(bytes.substr(0, bytes.size() - data.size()));
    set_le16(bytes, crc_at, c);
    forms.push_back({"level 1, common header", bytes + std::string(1, '\0'), {"A.EXE"}, true, {}});
  }
  lzh_member_spec l1a = level2("A.EXE");
  l1a.level = 1;
  l1a.attribute = 0x21;
  add("level 1, attribute byte not 0x20", l1a, "A.EXE");
  add("level 2, MS-DOS", level2("A.EXE", {{0x02, dir_ff("D1/D2/")}}), "D1/D2/A.EXE");
  lzh_member_spec l2p = level2("A.EXE");
  l2p.padding = std::string(5, '\0');
  add("level 2, padding after the chain", l2p, "A.EXE");
  lzh_member_spec l2n = level2("A.EXE");
  l2n.common_header = false;
  add("level 2, no common header", l2n, "A.EXE");
  lzh_member_spec l2u = level2("A.EXE", {{0x50, std::string("\xA4\x81", 2)},
                                         {0x51, std::string("\xE8\x03\xE8\x03", 4)},
                                         {0x52, "users"},
                                         {0x53, "someone"},
                                         {0x54, std::string("\x00\x00\x00\x5F", 4)}});
  l2u.os_id = 'U';
  add("level 2, Unix headers", l2u, "A.EXE");
  lzh_member_spec l2w = level2(
      "A.EXE", {{0x41, std::string(24, '\x01')}, {0x40, std::string("\x20\x00", 2)}, {0x3F, "a member comment"}});
  l2w.os_id = 'W';
  add("level 2, Windows timestamps, attribute, comment", l2w, "A.EXE");
  // add leaves the texts empty, so this must come right after the form it belongs to.
  forms.back().texts = {"a member comment"};
  lzh_member_spec l2cp = level2("CAF\xC9.EXE", {{0x46, std::string("\x52\x03\x00\x00", 4)}});  // code page 850
  l2cp.os_id = 'W';
  add("level 2, code page header, a name beyond ASCII", l2cp, "CAF\xC9.EXE");
  // The stored data makes both 64-bit sizes equal to the base header's, which the walk demands.
  // The same header serves the level-3 form below.
  std::string sizes;
  put_le32(sizes, static_cast<uint32_t>(data.size()));
  put_le32(sizes, 0);
  put_le32(sizes, static_cast<uint32_t>(data.size()));
  put_le32(sizes, 0);
  add("level 2, 64-bit size header", level2("A.EXE", {{0x42, sizes}}), "A.EXE");
  lzh_member_spec l3s = level2("A.EXE", {{0x42, sizes}});
  l3s.level = 3;
  add("level 3, 64-bit size header", l3s, "A.EXE");
  // The mode 0x001B has no file type bits, so it does not make the member a link.
  lzh_member_spec l2k = level2("A.EXE", {{0x50, std::string("\x1B\x00", 2)}});
  l2k.os_id = 'K';
  l2k.os9_68k_length = true;
  add("level 2, OS-9/68k length", l2k, "A.EXE");
  lzh_member_spec l2o9 = level2("A.EXE", {{0xCC, std::string(12, '\x03')}});
  l2o9.os_id = '9';
  add("level 2, OS-9 header", l2o9, "A.EXE");
  // The walk has to supply the missing separator, or the name would read "SUBA.EXE".
  lzh_member_spec l2am = level2("A.EXE", {{0x02, "SUB"}});
  l2am.os_id = 'A';
  add("level 2, Amiga folder without its last separator", l2am, "SUB/A.EXE");
  lzh_member_spec l1am = l2am;
  l1am.level = 1;
  add("level 1, Amiga folder without its last separator", l1am, "SUB/A.EXE");
  // The mode in bytes 2 and 3 is 0x81A4, octal 0100644: a regular file.
  lzh_member_spec l2os2 = level2("A.EXE", {{0x7F, std::string("\x20\x00\xA4\x81", 4) + std::string(12, '\0')}});
  l2os2.os_id = '2';
  add("level 2, OS/2 attributes", l2os2, "A.EXE");
  lzh_member_spec l3 = level2("A.EXE", {{0x02, dir_ff("SUB/")}});
  l3.level = 3;
  l3.os_id = '2';
  add("level 3, LHA for OS/2", l3, "SUB/A.EXE");
  lzh_member_spec l3n = l3;
  l3n.common_header = false;
  add("level 3, no common header", l3n, "SUB/A.EXE");

  // Methods: stored, packed as literals, or (where no encoder is at hand)
  // an empty member, which every decoder unpacks.
  add("-lh0-", packed(2, "-lh0-", ""), "A.EXE");
  add("-lh4-", packed(0, "-lh4-", literal_block(data, 4)), "A.EXE");
  add("-lh5-", packed(2, "-lh5-", literal_block(data, 4)), "A.EXE");
  add("-lh6-", packed(2, "-lh6-", literal_block(data, 5)), "A.EXE");
  add("-lh7-", packed(2, "-lh7-", literal_block(data, 5)), "A.EXE");
  add("-lhx-", packed(2, "-lhx-", literal_block(data, 5)), "A.EXE");
  add("-lhx-, level 0", packed(0, "-lhx-", literal_block(data, 5)), "A.EXE");
  add("-lz4-", packed(0, "-lz4-", ""), "A.EXE");
  add("-lz5-", packed(0, "-lz5-", lz5_literals(data)), "A.EXE");
  add("-lzs-", packed(0, "-lzs-", lzs_literals(data)), "A.EXE");
  add("-lz5-, level 1", packed(1, "-lz5-", lz5_literals(data)), "A.EXE");
  add("-pm0-", packed(0, "-pm0-", ""), "A.EXE");
  add("-pm0-, level 2", packed(2, "-pm0-", ""), "A.EXE");
  // With the data cleared both sizes are 0 and no packed bytes follow, so there is nothing to
  // encode.
  for (const char* method : {"-lh1-", "-pm1-", "-pm2-"}) {
    lzh_member_spec empty = packed(0, method, "");
    empty.data.clear();
    forms.push_back({method, one(empty), {"A.EXE"}, false, {}});
  }
  lzh_member_spec dir = packed(2, "-lhd-", "");
  dir.data.clear();
  // Drops the filename header, leaving the folder as the entire name: "SUB/". This archive has two
  // members, so the end byte is added by hand behind the second.
  dir.extended = {{0x02, dir_ff("SUB/")}};
  std::string in_dir = lzh_member_bytes(level2("A.EXE", {{0x02, dir_ff("SUB/")}}));
  forms.push_back({"-lhd- and a member in it",
                   lzh_member_bytes(dir) + in_dir + std::string(1, '\0'),
                   {"SUB/", "SUB/A.EXE"},
                   true,
                   {}});
  return forms;
}

}  // namespace formats
