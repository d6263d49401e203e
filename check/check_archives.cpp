#include "check/check_archives.h"

#include <algorithm>
#include <cctype>

#include "platform/dos_name.h"

namespace {

// 5 March 1991, 09:07: any fixed stamp will do, and a fixed one keeps the
// samples byte-identical from run to run.
constexpr uint16_t sample_dos_date = (11 << 9) | (3 << 5) | 5;
constexpr uint16_t sample_dos_time = (9 << 11) | (7 << 5);

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

uint32_t get16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

uint16_t crc16_arc_of(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xa001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

made_archive make_zip_archive(const std::vector<archive_member>& members) {
  made_archive a;
  std::string central;
  for (size_t i = 0; i < members.size(); ++i) {
    const archive_member& m = members[i];
    uint32_t offset = static_cast<uint32_t>(a.bytes.size());
    uint32_t crc = crc32_of(m.data);
    std::string& out = a.bytes;
    out += "PK\x03\x04";
    put16(out, 10);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // stored
    put16(out, sample_dos_time);
    put16(out, sample_dos_date);
    put32(out, crc);
    put32(out, static_cast<uint32_t>(m.data.size()));
    put32(out, static_cast<uint32_t>(m.data.size()));
    put16(out, static_cast<uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    if (i == 0) {
      a.first_data_offset = out.size();
      a.first_data_length = m.data.size();
    }
    out += m.data;

    central += "PK\x01\x02";
    put16(central, 20);  // made by: MS-DOS
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put16(central, sample_dos_time);
    put16(central, sample_dos_date);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(m.data.size()));
    put32(central, static_cast<uint32_t>(m.data.size()));
    put16(central, static_cast<uint32_t>(m.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0x20);  // external: archive bit
    put32(central, offset);
    central += m.name;
  }
  uint32_t central_offset = static_cast<uint32_t>(a.bytes.size());
  a.bytes += central;
  a.bytes += "PK\x05\x06";
  put16(a.bytes, 0);
  put16(a.bytes, 0);
  put16(a.bytes, static_cast<uint32_t>(members.size()));
  put16(a.bytes, static_cast<uint32_t>(members.size()));
  put32(a.bytes, static_cast<uint32_t>(central.size()));
  put32(a.bytes, central_offset);
  put16(a.bytes, 0);
  return a;
}

made_archive make_lzh_archive(const std::vector<archive_member>& members) {
  made_archive a;
  for (size_t i = 0; i < members.size(); ++i) {
    const archive_member& m = members[i];
    std::string h;
    h.push_back(0);  // header size, below
    h.push_back(0);  // checksum, below
    h += "-lh0-";
    put32(h, static_cast<uint32_t>(m.data.size()));  // no extended headers: the data alone
    put32(h, static_cast<uint32_t>(m.data.size()));
    put16(h, sample_dos_time);
    put16(h, sample_dos_date);
    h.push_back(0x20);
    h.push_back(1);  // level
    h.push_back(static_cast<char>(m.name.size()));
    h += m.name;
    put16(h, crc16_arc_of(m.data));
    h.push_back('M');  // MS-DOS
    put16(h, 0);       // no next extended header
    h[0] = static_cast<char>(h.size() - 2);
    unsigned sum = 0;
    for (size_t k = 2; k < h.size(); ++k) sum += static_cast<unsigned char>(h[k]);
    h[1] = static_cast<char>(sum & 0xff);
    a.bytes += h;
    if (i == 0) {
      a.first_data_offset = a.bytes.size();
      a.first_data_length = m.data.size();
    }
    a.bytes += m.data;
  }
  a.bytes.push_back(0);
  return a;
}

made_archive make_arc_archive(const std::vector<archive_member>& members) {
  made_archive a;
  for (size_t i = 0; i < members.size(); ++i) {
    const archive_member& m = members[i];
    std::string& out = a.bytes;
    out.push_back(0x1a);
    out.push_back(2);  // stored
    std::string name = m.name.substr(0, 12);
    name.resize(13, '\0');
    out += name;
    put32(out, static_cast<uint32_t>(m.data.size()));
    put16(out, sample_dos_date);
    put16(out, sample_dos_time);
    put16(out, crc16_arc_of(m.data));
    put32(out, static_cast<uint32_t>(m.data.size()));
    if (i == 0) {
      a.first_data_offset = out.size();
      a.first_data_length = m.data.size();
    }
    out += m.data;
  }
  a.bytes.push_back(0x1a);
  a.bytes.push_back(0);
  return a;
}

namespace {

// One ARJ basic header: the 30-byte fixed part, the name and the comment,
// framed by the 60 EA mark and its size and closed by its CRC-32 and an
// empty extended-header list.
std::string arj_header(uint8_t file_type, uint8_t method, uint32_t size, uint32_t crc,
                       const std::string& name, const std::string& comment) {
  std::string b;
  b.push_back(30);  // first header size
  b.push_back(11);  // archiver version
  b.push_back(1);   // needed to extract
  b.push_back(0);   // MS-DOS
  b.push_back(0);   // flags
  b.push_back(static_cast<char>(method));
  b.push_back(static_cast<char>(file_type));
  b.push_back(0);
  put16(b, sample_dos_time);
  put16(b, sample_dos_date);
  put32(b, file_type == 2 ? ((uint32_t{sample_dos_date} << 16) | sample_dos_time) : size);
  put32(b, file_type == 2 ? 0 : size);
  put32(b, file_type == 2 ? 0 : crc);
  put16(b, 0);                          // filespec position
  put16(b, file_type == 2 ? 0 : 0x20);  // access mode / envelope length
  put16(b, 0);                          // host data / chapters
  b += name;
  b.push_back(0);
  b += comment;
  b.push_back(0);
  std::string h = "\x60\xea";
  put16(h, static_cast<uint32_t>(b.size()));
  h += b;
  put32(h, crc32_of(b));
  put16(h, 0);
  return h;
}

}  // namespace

made_archive make_arj_archive(const std::vector<archive_member>& members) {
  made_archive a;
  a.bytes = arj_header(2, 0, 0, 0, "CHECK.ARJ", "");
  for (size_t i = 0; i < members.size(); ++i) {
    const archive_member& m = members[i];
    a.bytes += arj_header(0, 0, static_cast<uint32_t>(m.data.size()), crc32_of(m.data), m.name, "");
    if (i == 0) {
      a.first_data_offset = a.bytes.size();
      a.first_data_length = m.data.size();
    }
    a.bytes += m.data;
  }
  a.bytes += std::string("\x60\xea\x00\x00", 4);
  return a;
}

std::string damaged_copy(const made_archive& archive) {
  return archive.bytes.substr(0, archive.first_data_offset + archive.first_data_length / 2);
}

bool read_zip_comment(const std::string& bytes, std::string& comment) {
  if (bytes.size() < 22) return false;
  for (size_t at = bytes.size() - 22 + 1; at-- > 0;) {
    if (bytes.compare(at, 4, "PK\x05\x06") != 0) continue;
    size_t length = get16(bytes, at + 20);
    if (at + 22 + length != bytes.size()) continue;
    comment = bytes.substr(at + 22, length);
    return true;
  }
  return false;
}

bool read_arj_comment(const std::string& bytes, std::string& comment) {
  if (bytes.size() < 8 || static_cast<unsigned char>(bytes[0]) != 0x60 ||
      static_cast<unsigned char>(bytes[1]) != 0xea)
    return false;
  size_t size = get16(bytes, 2);
  if (size < 30 || 4 + size > bytes.size()) return false;
  std::string header = bytes.substr(4, size);
  size_t first = static_cast<unsigned char>(header[0]);
  size_t name_end = header.find('\0', first);
  if (name_end == std::string::npos) return false;
  size_t comment_end = header.find('\0', name_end + 1);
  if (comment_end == std::string::npos) return false;
  comment = header.substr(name_end + 1, comment_end - name_end - 1);
  return true;
}

std::string eicar_test_text() {
  std::string text = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
  text += "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  return text;
}

namespace {

// One field of a mask with its wildcards filled: what stands before a "*"
// (DOS ignores the rest of the field), "?" as X, then the filler.
std::string fill_field(const std::string& field, const std::string& filler, size_t bound) {
  std::string out;
  bool star = false;
  for (char c : field) {
    if (c == '*') {
      star = true;
      break;
    }
    out.push_back(c == '?' ? 'X' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (star && out.empty()) out = filler;
  return out.substr(0, bound);
}

}  // namespace

std::vector<std::string> names_for_masks(const std::string& extract_masks) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < extract_masks.size()) {
    while (at < extract_masks.size() && (extract_masks[at] == ' ' || extract_masks[at] == '\t')) ++at;
    size_t end = at;
    while (end < extract_masks.size() && extract_masks[end] != ' ' && extract_masks[end] != '\t') ++end;
    if (end == at) break;
    std::string mask = extract_masks.substr(at, end - at);
    at = end;
    size_t dot = mask.find('.');
    std::string base = fill_field(mask.substr(0, dot), "CHECK", 8);
    std::string ext = dot == std::string::npos ? "" : fill_field(mask.substr(dot + 1), "EXE", 3);
    std::string name = ext.empty() ? base : base + "." + ext;
    if (!is_valid_83_name(name.c_str(), static_cast<int>(name.size()))) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}
