/*
 * Builds zip, ARJ, ARC and PAK structures field by field as byte strings, little-endian
 * throughout. The header functions each return one piece; stored_zip, stored_arj and stored_arc
 * append such pieces in file order, note where the first member's data begins, and finish with the
 * format's end marker. Offsets are read from the length of the growing string, so the order of the
 * appends matters. With an empty member list the result is still closed properly and both
 * first-data fields stay 0.
 */
#include "formats/test_archives.h"

#include <zlib.h>

#include "formats/crc.h"
#include "formats/little_endian.h"

namespace formats {

std::string raw_deflate(const std::string& plain) {
  z_stream z{};
  // Negative window bits make zlib write bare deflate data, without its own header and trailing
  // checksum.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Asked for after deflateInit2, since the bound depends on the settings made there. With this
  // much room the single Z_FINISH call can take all the input and end the stream.
  std::string out(deflateBound(&z, plain.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Drops the unused tail of the buffer, which would otherwise follow the stream as zeros.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zip_local_header(const std::string& name, uint32_t crc, uint32_t size, uint32_t dos_stamp) {
  std::string h = "PK\x03\x04";
  put_le16(h, 10);  // version needed
  put_le16(h, 0);   // flags
  put_le16(h, 0);   // stored
  // The low half goes first, so the time precedes the date: 0x1CC16000 becomes 00 60 C1 1C.
  put_le32(h, dos_stamp);
  put_le32(h, crc);
  // Packed size, then unpacked size: equal because the member is stored.
  put_le32(h, size);
  put_le32(h, size);
  put_le16(h, static_cast<uint32_t>(name.size()));
  put_le16(h, 0);
  return h + name;
}

std::string zip_central_header(const std::string& name, uint32_t crc, uint32_t size, uint32_t local_offset,
                               uint32_t dos_stamp, uint32_t unix_mode) {
  std::string h = "PK\x01\x02";
  // The high byte names the system and so tells a reader how to take the external attributes
  // below: 0x031E for Unix, 0x0014 for DOS.
  put_le16(h, unix_mode != 0 ? (3u << 8) | 30u : 20u);  // made by Unix or DOS
  put_le16(h, 10);
  put_le16(h, 0);
  put_le16(h, 0);
  put_le32(h, dos_stamp);
  put_le32(h, crc);
  put_le32(h, size);
  put_le32(h, size);
  put_le16(h, static_cast<uint32_t>(name.size()));
  put_le16(h, 0);                                         // extra
  put_le16(h, 0);                                         // comment
  put_le16(h, 0);                                         // disk
  put_le16(h, 0);                                         // internal attributes
  // Unix modes sit in the high half: the link mode 0120777 is 0xA1FF and is written as 0xA1FF0000.
  put_le32(h, unix_mode != 0 ? unix_mode << 16 : 0x20u);  // else the DOS archive bit
  put_le32(h, local_offset);
  return h + name;
}

std::string zip_end_record(uint32_t entries, uint32_t central_size, uint32_t central_offset,
                           const std::string& comment) {
  std::string e = "PK\x05\x06";
  put_le16(e, 0);
  put_le16(e, 0);
  put_le16(e, entries);
  put_le16(e, entries);
  put_le32(e, central_size);
  put_le32(e, central_offset);
  // The length field has 16 bits, so a comment must stay within 65535 bytes.
  put_le16(e, static_cast<uint32_t>(comment.size()));
  return e + comment;
}

made_archive stored_zip(const std::vector<archive_member>& members, const std::string& comment, uint32_t dos_stamp) {
  made_archive a;
  std::string central;
  for (size_t i = 0; i < members.size(); ++i) {
    const archive_member& m = members[i];
    // Taken before the local header is appended, because the central entry must point at that
    // header and not at the data.
    uint32_t offset = static_cast<uint32_t>(a.bytes.size());
    uint32_t crc = crc32_of(m.data);
    uint32_t size = static_cast<uint32_t>(m.data.size());
    a.bytes += zip_local_header(m.name, crc, size, dos_stamp);
    if (i == 0) {
      // The local header is 30 bytes plus the name, so a first member named A.TXT has its data at
      // 35.
      a.first_data_offset = a.bytes.size();
      a.first_data_length = m.data.size();
    }
    a.bytes += m.data;
    central += zip_central_header(m.name, crc, size, offset, dos_stamp, m.unix_mode);
  }
  // Read before the directory is appended: its start is the end of the last member's data.
  uint32_t central_offset = static_cast<uint32_t>(a.bytes.size());
  a.bytes += central;
  a.bytes += zip_end_record(static_cast<uint32_t>(members.size()), static_cast<uint32_t>(central.size()),
                            central_offset, comment);
  return a;
}

namespace {

// One ARJ header: 60 EA, its size, the basic header (the 30-byte fixed
// part, the name and an empty comment), its CRC-32, no extended header.
std::string arj_header(uint8_t file_type, uint32_t dos_stamp, uint32_t size, uint32_t crc, const std::string& name) {
  const bool main = file_type == 2;
  std::string b;
  b.push_back(30);  // first header size
  b.push_back(11);  // archiver version
  b.push_back(1);   // needed to extract
  b.push_back(0);   // MS-DOS
  b.push_back(0);   // flags
  b.push_back(0);   // method: stored
  b.push_back(static_cast<char>(file_type));
  b.push_back(0);
  put_le32(b, dos_stamp);
  put_le32(b, main ? dos_stamp : size);  // the main header: its creation stamp
  put_le32(b, main ? 0 : size);
  put_le32(b, main ? 0 : crc);
  put_le16(b, 0);                // filespec position
  put_le16(b, main ? 0 : 0x20);  // access mode / envelope length
  put_le16(b, 0);                // host data / chapters
  b += name;
  b.push_back(0);
  b.push_back(0);  // no comment
  std::string h = "\x60\xEA";
  // The size counts the basic header only, not the marker, this field or the CRC. For A.TXT it is
  // 30 + 5 + 2 = 37.
  put_le16(h, static_cast<uint32_t>(b.size()));
  h += b;
  put_le32(h, crc32_of(b));
  put_le16(h, 0);
  return h;
}

}  // namespace

made_archive stored_arj(const std::vector<archive_member>& members, const std::string& archive_name,
                        uint32_t dos_stamp) {
  made_archive a;
  a.bytes = arj_header(2, dos_stamp, 0, 0, archive_name);
  for (size_t i = 0; i < members.size(); ++i) {
    const archive_member& m = members[i];
    a.bytes += arj_header(0, dos_stamp, static_cast<uint32_t>(m.data.size()), crc32_of(m.data), m.name);
    if (i == 0) {
      a.first_data_offset = a.bytes.size();
      a.first_data_length = m.data.size();
    }
    a.bytes += m.data;
  }
  // A basic header size of 0 marks the end. The explicit length keeps the two NULs, at which a
  // plain literal would stop.
  a.bytes += std::string("\x60\xEA\x00\x00", 4);
  return a;
}

std::string arc_member(const std::string& name, const std::string& data, int method, uint32_t original_size,
                       uint32_t dos_stamp) {
  std::string h;
  h += static_cast<char>(0x1A);
  h += static_cast<char>(method);
  // The name field is always 13 bytes: at most 12 of the name, then at least one NUL. Longer names
  // are cut.
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  h += field;
  put_le32(h, static_cast<uint32_t>(data.size()));
  put_le16(h, dos_stamp >> 16);  // ARC has the date first
  put_le16(h, dos_stamp & 0xFFFF);
  put_le16(h, crc16_arc(data));
  // UINT32_MAX stands for "same as the data"; a caller passing packed data gives the unpacked size
  // instead.
  put_le32(h, original_size == UINT32_MAX ? static_cast<uint32_t>(data.size()) : original_size);
  return h + data;
}

std::string arc_end() { return std::string("\x1A\x00", 2); }

made_archive stored_arc(const std::vector<archive_member>& members, uint32_t dos_stamp) {
  made_archive a;
  for (size_t i = 0; i < members.size(); ++i) {
    const archive_member& m = members[i];
    std::string member = arc_member(m.name, m.data, 2, UINT32_MAX, dos_stamp);
    if (i == 0) {
      // Counted back from the member's end, which works because arc_member puts the data last. For
      // the first member this is the header's 29 bytes.
      a.first_data_offset = a.bytes.size() + member.size() - m.data.size();
      a.first_data_length = m.data.size();
    }
    a.bytes += member;
  }
  a.bytes += arc_end();
  return a;
}

std::string pak_record_bytes(int type, int member, const std::string& bytes) {
  std::string r = "\xFE";
  r += static_cast<char>(type);
  put_le16(r, static_cast<uint32_t>(member));
  // The length covers the bytes alone, not the 8 bytes of record header before them.
  put_le32(r, static_cast<uint32_t>(bytes.size()));
  return r + bytes;
}

std::string pak_records_end() { return std::string("\xFE\x00", 2); }

}  // namespace formats
