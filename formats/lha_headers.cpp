#include "formats/lha_headers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/crc.h"
#include "formats/little_endian.h"
#include "formats/upload_bytes.h"

namespace formats {

bool is_traversal_name(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    // DOS drops trailing dots and blanks, so ".. " and "..." climb as well.
    size_t keep = part.find_last_not_of(". ");
    if (!part.empty() && keep == std::string::npos && part.size() >= 2) return true;
    start = end + 1;
  }
  return false;
}

namespace {

// The methods lhasa 0.3.1 unpacks, and the directory entry. (-lh2- and
// -lh3- are methods too, but lhasa has no decoder for them.)
bool known_method(const std::string& m) {
  static const char* const methods[] = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhx-",
                                        "-lhd-", "-lz4-", "-lz5-", "-lzs-", "-pm0-", "-pm1-", "-pm2-"};
  for (const char* k : methods)
    if (m == k) return true;
  return false;
}

bool stored_method(const std::string& m) { return m == "-lh0-" || m == "-lz4-" || m == "-pm0-"; }

// Extended header types with a meaning here.
constexpr unsigned char ext_common = 0x00;  // header CRC
constexpr unsigned char ext_file_name = 0x01;
constexpr unsigned char ext_directory = 0x02;  // 0xFF between the parts
constexpr unsigned char ext_multi_volume = 0x39;
constexpr unsigned char ext_comment = 0x3F;
constexpr unsigned char ext_sizes = 0x42;  // 64-bit compressed and original size
constexpr unsigned char ext_unix_mode = 0x50;
constexpr unsigned char ext_os2_attributes = 0x7F;  // libarchive takes a Unix mode from it
constexpr unsigned char ext_new_attributes = 0xFF;  // and from this one

// The extended headers that are structure, and how many data bytes their
// fields take (0: all of them, a name); what a longer one holds past its
// fields is read by nobody. Every other type, and the comment header
// (0x3F), is uploader text.
struct structure_kind {
  unsigned char type;
  size_t fields;
};
constexpr structure_kind structure_kinds[] = {
    {ext_common, 2},
    {ext_file_name, 0},
    {ext_directory, 0},
    {ext_multi_volume, 0},
    {0x40, 2},   // MS-DOS attribute
    {0x41, 24},  // Windows times
    {ext_sizes, 16},
    {0x46, 4},  // code page
    {ext_unix_mode, 2},
    {0x51, 4},  // Unix owner and group ids
    {0x52, 0},  // Unix group name
    {0x53, 0},  // Unix user name
    {0x54, 4},  // Unix time
    {ext_os2_attributes, 16},
    {0xCC, 0},  // OS-9 attributes
    {ext_new_attributes, 20},
};

// The data bytes of an extended header that are uploader text: all of
// them, or what lies past its fields.
size_t text_start(unsigned char type, size_t dlen) {
  for (const structure_kind& k : structure_kinds)
    if (k.type == type) return k.fields == 0 ? dlen : std::min(dlen, k.fields);
  return 0;
}

std::string type_text(unsigned char type) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "extended header 0x%02X", type);
  return buf;
}

// A name field ends at its first NUL for lhasa and libarchive alike; the
// Amiga LHA keeps the file's comment after it.
size_t name_length(const unsigned char* p, size_t n) {
  const void* nul = std::memchr(p, 0, n);
  return nul == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(nul) - p);
}

void add_text(lha_member& m, const std::string& what, const unsigned char* p, size_t n) {
  if (n > 0) m.texts.push_back(lha_text{what, std::string(reinterpret_cast<const char*>(p), n)});
}

// The comment after a name's NUL; the name's length before it.
size_t split_name(lha_member& m, const unsigned char* p, size_t n) {
  size_t cut = name_length(p, n);
  if (cut < n) add_text(m, "comment", p + cut + 1, n - cut - 1);
  return cut;
}

// The longest header: lhasa bounds a level-3 header so, and the walk every
// level-1 header with its extended headers.
constexpr uint32_t header_limit = 1u << 20;

// A name with every byte some reader takes for a separator as "/".
std::string separated(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  for (char& c : s)
    if (c == '\\' || static_cast<unsigned char>(c) == 0xFF) c = '/';
  return s;
}

// A member's names as they are being assembled: ours, and lhasa's.
struct name_parts {
  std::string dir, file;              // ours
  std::string lhasa_dir, lhasa_file;  // lhasa's
};

std::string at_text(uint64_t offset) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " at offset %llu", static_cast<unsigned long long>(offset));
  return buf;
}

struct walker {
  const archive_bytes& bytes;
  lha_verdict& v;
  std::string fault;

  bool fail(const std::string& why) {
    fault = why;
    return false;
  }

  // A Unix mode some reader takes from the header: a symbolic link, for
  // any of them, is a link.
  static void note_mode(lha_member& m, uint32_t mode) {
    m.unix_mode = static_cast<int>(mode & 0xFFFF);
    if ((mode & 0170000) == 0120000) m.is_link = true;
  }

  // The extended header chain, as lhasa walks it: `size_at` is where the
  // size of the first one stands, each one then holds its type, its data
  // and the size of the next; a zero size ends the chain. Every header
  // lies below `limit`; level 1 also counts them against the member's
  // size field (`budget`), which includes them.
  bool walk_extended(lha_member& m, uint64_t size_at, uint64_t limit, uint64_t* budget, name_parts& names,
                     uint64_t& end) {
    const unsigned field = static_cast<unsigned>(m.size_field);
    unsigned char size_bytes[4];
    if (read_archive_bytes(bytes, size_at, size_bytes, field) != field)
      return fail("cut inside a member header" + at_text(size_at));
    uint64_t next = field == 4 ? get_le32(size_bytes) : get_le16(size_bytes);
    bool have_file = false, have_dir = false;
    while (next != 0) {
      uint64_t at = size_at + field;
      if (next < field + 1) return fail("extended header too short" + at_text(at));
      if (at + next > limit) return fail("extended header overruns its bound" + at_text(at));
      if (budget != nullptr) {
        if (next > *budget) return fail("extended headers larger than the member" + at_text(m.header_offset));
        *budget -= next;
        if (at + next - m.header_offset > header_limit)
          return fail("header longer than 1 MiB" + at_text(m.header_offset));
      }
      if (m.extended.size() >= 4096) return fail("too many extended headers" + at_text(at));
      std::vector<unsigned char> ext(static_cast<size_t>(next));
      if (read_archive_bytes(bytes, at, ext.data(), ext.size()) != ext.size())
        return fail("cut inside an extended header" + at_text(at));
      const unsigned char type = ext[0];
      const unsigned char* data = ext.data() + 1;
      const size_t dlen = ext.size() - 1 - field;
      m.extended.push_back(lha_extended{type, at, static_cast<uint32_t>(next)});
      // Readers differ on which of two headers of one kind counts.
      if ((type == ext_file_name && have_file) || (type == ext_directory && have_dir) ||
          (type == ext_common && dlen >= 2 && m.crc_offset != 0)) {
        const char* kind = type == ext_file_name ? "file name" : type == ext_directory ? "directory name" : "common";
        return fail("a second " + std::string(kind) + " header" + at_text(at));
      }
      if (type == ext_common && dlen >= 2) m.crc_offset = at + 1;
      if (type == ext_comment) {
        add_text(m, "comment", data, dlen);
      } else if (type != ext_file_name && type != ext_directory) {
        size_t start = text_start(type, dlen);
        add_text(m, type_text(type), data + start, dlen - start);
      }
      if (type == ext_file_name) {
        have_file = true;
        const size_t length = split_name(m, data, dlen);
        names.file = separated(data, length);
        // lhasa keeps a file name header's name in its folder (and ignores
        // an empty one).
        if (dlen > 0) {
          names.lhasa_file.assign(reinterpret_cast<const char*>(data), length);
          for (char& c : names.lhasa_file)
            if (c == '/') c = '_';
        }
      }
      if (type == ext_directory) {
        have_dir = true;
        const size_t length = split_name(m, data, dlen);
        names.dir = separated(data, length);
        // The Amiga LHA 1.22 leaves the last separator out.
        if (!names.dir.empty() && names.dir.back() != '/') names.dir += '/';
        if (dlen > 0) {
          names.lhasa_dir.assign(reinterpret_cast<const char*>(data), length);
          for (char& c : names.lhasa_dir)
            if (static_cast<unsigned char>(c) == 0xFF) c = '/';
          // lhasa puts the closing separator after the field's last byte,
          // which past a NUL ends nothing it reads.
          if (data[dlen - 1] != 0xFF && length == dlen) names.lhasa_dir += '/';
        }
      }
      if (type == ext_multi_volume) return fail("a member continued in another volume" + at_text(at));
      if (type == ext_sizes && dlen == 16) {
        // libarchive takes these, lhasa the base header's: they must agree.
        // (At level 1 both count the extended headers.)
        if (get_le64(data) != m.compressed_size || get_le64(data + 8) != m.original_size)
          return fail("a 64-bit size header that disagrees with its base header" + at_text(at));
      }
      if (type == ext_unix_mode && dlen >= 2) note_mode(m, get_le16(data));
      if (type == ext_os2_attributes && dlen == 16) note_mode(m, get_le16(data + 2));
      if (type == ext_new_attributes && dlen == 20) note_mode(m, get_le32(data));
      size_at = at + next - field;
      next = field == 4 ? get_le32(ext.data() + ext.size() - 4) : get_le16(ext.data() + ext.size() - 2);
    }
    end = size_at + field;
    return true;
  }

  // The header CRC covers the whole header, base and extended headers.
  bool check_crc(const lha_member& m) {
    if (m.crc_offset == 0) return true;
    std::vector<unsigned char> all(static_cast<size_t>(m.data_offset - m.header_offset));
    if (read_archive_bytes(bytes, m.header_offset, all.data(), all.size()) != all.size())
      return fail("cut inside a member header" + at_text(m.header_offset));
    size_t at = static_cast<size_t>(m.crc_offset - m.header_offset);
    uint16_t stored = get_le16(all.data() + at);
    all[at] = 0;
    all[at + 1] = 0;
    if (crc16_arc(all.data(), all.size()) != stored) return fail("header CRC mismatch" + at_text(m.header_offset));
    return true;
  }

  // Levels 0 and 1: a one-byte header length and a checksum over it.
  bool base_header(lha_member& m, uint64_t pos, unsigned char length, name_parts& names) {
    uint32_t h = length;  // header length less the first two bytes
    if (h < 22) return fail("header length too short" + at_text(pos));
    std::vector<unsigned char> base(2 + h);
    if (read_archive_bytes(bytes, pos, base.data(), base.size()) != base.size())
      return fail("cut inside a member header" + at_text(pos));
    uint32_t n = base[21];
    uint32_t minimum = (m.level == 0) ? 22 + n : 25 + n;
    if (h < minimum) return fail("header length too short" + at_text(pos));
    unsigned sum = 0;
    for (uint32_t i = 2; i < 2 + h; ++i) sum += base[i];
    if ((sum & 0xFF) != base[1]) return fail("header checksum mismatch" + at_text(pos));
    const size_t name_end = split_name(m, base.data() + 22, n);
    m.header_name = separated(base.data() + 22, name_end);
    names.file = m.header_name;
    // lhasa splits the base header's name at its last "/" into folder and
    // file name; an extended header then replaces either part.
    std::string lhasa(reinterpret_cast<const char*>(base.data() + 22), name_end);
    for (char& c : lhasa)
      if (c == '\\') c = '/';
    size_t slash = lhasa.find_last_of('/');
    names.lhasa_dir = slash == std::string::npos ? std::string() : lhasa.substr(0, slash + 1);
    names.lhasa_file = slash == std::string::npos ? lhasa : lhasa.substr(slash + 1);
    uint64_t skip = get_le32(base.data() + 7);
    m.compressed_size = skip;
    uint64_t after = pos + 2 + h;
    if (m.level == 0) {
      // A Unix extension area after the data CRC: 'U', a version byte, the
      // time (4), the mode (2), the owner (4). lhasa takes the mode from 6
      // bytes before the area's end, libarchive from its offset 6; PMarc
      // keeps comments there instead.
      size_t area = h - 22 - n;
      const unsigned char* p = base.data() + 24 + n;
      const bool pmarc = m.method.compare(0, 3, "-pm") == 0;
      if (area >= 8 && p[0] == 'U' && !pmarc) {
        note_mode(m, get_le16(p + 6));
        if (area >= 12 && p[1] == 0) note_mode(m, get_le16(p + area - 6));
      }
      // The Unix, OS-9/68k and OS-9 areas are the ones lhasa reads.
      if (area > 0 && (pmarc || (p[0] != 'U' && p[0] != 'K' && p[0] != '9'))) add_text(m, "extension area", p, area);
    } else {
      m.os_id = base[24 + n];
      if (h > 25 + n) add_text(m, "extension area", base.data() + 25 + n, h - 25 - n);
      uint64_t end = 0;
      if (!walk_extended(m, pos + h, bytes.size, &skip, names, end)) return false;
      after = end;
    }
    m.data_offset = after;
    m.compressed_size = skip;
    return true;
  }

  // Levels 2 and 3: a header length over the whole header and extended
  // headers inside it.
  bool long_header(lha_member& m, uint64_t pos, const unsigned char* head, size_t got, name_parts& names) {
    uint64_t length = 0, size_at = 0;
    if (m.level == 2) {
      length = get_le16(head);
      if (length < 26) return fail("header length too short" + at_text(pos));
      // The OS-9/68k LHA counts the header from after its size field.
      if (m.os_id == 'K') {
        length += 2;
        m.os9_68k_length = true;
      }
      size_at = pos + 24;
    } else {
      if (get_le16(head) != 4) return fail("level-3 header whose word size is not 4" + at_text(pos));
      if (got < 32) return fail("cut inside a member header" + at_text(pos));
      length = get_le32(head + 24);
      if (length < 32) return fail("header length too short" + at_text(pos));
      if (length > header_limit) return fail("header longer than 1 MiB" + at_text(pos));
      m.size_field = 4;
      size_at = pos + 28;
    }
    if (pos + length > bytes.size) return fail("cut inside a member header" + at_text(pos));
    m.compressed_size = get_le32(head + 7);
    uint64_t end = 0;
    if (!walk_extended(m, size_at, pos + length, nullptr, names, end)) return false;
    // What follows the chain's end inside the header is padding, which
    // every reader skips (LHA adds a byte when the length's low byte would
    // read as the end byte).
    if (end < pos + length) {
      std::vector<unsigned char> padding(static_cast<size_t>(pos + length - end));
      if (read_archive_bytes(bytes, end, padding.data(), padding.size()) != padding.size())
        return fail("cut inside a member header" + at_text(end));
      if (std::count(padding.begin(), padding.end(), 0) != static_cast<std::ptrdiff_t>(padding.size()))
        add_text(m, "header padding", padding.data(), padding.size());
    }
    m.data_offset = pos + length;
    return true;
  }

  // Reads the member at pos; on success pos is the next member.
  bool member(uint64_t& pos) {
    unsigned char head[32];
    size_t got = read_archive_bytes(bytes, pos, head, sizeof head);
    if (got < 22) return fail("cut inside a member header" + at_text(pos));
    lha_member m;
    m.header_offset = pos;
    m.level = head[20];
    m.attribute = head[19];
    m.method.assign(reinterpret_cast<const char*>(head + 2), 5);
    if (m.method[0] != '-' || m.method[4] != '-') return fail("no member header" + at_text(pos));
    if (!known_method(m.method)) return fail("unknown method " + escape_upload_text(m.method) + at_text(pos));
    m.original_size = get_le32(head + 11);

    name_parts names;
    if (m.level == 0 || m.level == 1) {
      if (!base_header(m, pos, head[0], names)) return false;
    } else if (m.level == 2 || m.level == 3) {
      if (got < 26) return fail("cut inside a member header" + at_text(pos));
      m.os_id = head[23];
      if (!long_header(m, pos, head, got, names)) return false;
    } else {
      return fail("unsupported header level " + std::to_string(m.level) + at_text(pos));
    }
    if (!check_crc(m)) return false;
    m.name = names.dir + names.file;
    m.lhasa_name = names.lhasa_dir + names.lhasa_file;
    // lhasa takes a folder entry's path from its name's folder part (a
    // link's from its "name|target"), and gives up on one without.
    m.lhasa_stops = m.method == "-lhd-" && !m.is_link && names.lhasa_dir.empty();

    if (m.is_link) v.has_link = true;
    if (m.method == "-lhd-") {
      if (m.compressed_size != 0) return fail("directory entry with data" + at_text(pos));
    } else if (stored_method(m.method) && m.compressed_size != m.original_size) {
      return fail("stored member sizes differ" + at_text(pos));
    }
    if (m.data_offset + m.compressed_size > bytes.size)
      return fail("member " + escape_upload_text(m.name) + " runs past the end of the file (cut inside its data)");
    pos = m.data_offset + m.compressed_size;
    v.total_original += m.original_size;
    v.total_compressed += m.compressed_size;
    v.members.push_back(m);
    return true;
  }
};

}  // namespace

void seal_lha_header(int level, std::vector<unsigned char>& header, size_t crc_at) {
  if ((level == 0 || level == 1) && header.size() >= 2) {
    unsigned sum = 0;
    size_t end = std::min(header.size(), static_cast<size_t>(2 + header[0]));
    for (size_t i = 2; i < end; ++i) sum += header[i];
    header[1] = static_cast<unsigned char>(sum & 0xFF);
  }
  if (crc_at != 0 && crc_at + 2 <= header.size()) {
    header[crc_at] = 0;
    header[crc_at + 1] = 0;
    uint16_t c = crc16_arc(header.data(), header.size());
    set_le16(header, crc_at, c);
  }
}

lha_verdict walk_lha_headers(const archive_bytes& bytes) {
  lha_verdict v;
  walker w{bytes, v, {}};
  if (bytes.size == 0) {
    v.reason = "empty file";
    return v;
  }
  uint64_t pos = 0;
  while (true) {
    unsigned char first = 0;
    if (read_archive_bytes(bytes, pos, &first, 1) != 1) {
      v.reason = v.members.empty() ? "not an LZH archive" : "end byte missing (cut at a member boundary)";
      return v;
    }
    if (first == 0) break;
    if (!w.member(pos)) {
      v.reason = (v.members.empty() && pos == 0 ? "not an LZH archive: " : "") + w.fault;
      return v;
    }
  }
  v.end_offset = pos;
  // Only what a file transfer adds may follow: anything else is bytes no
  // reader of the archive accounts for.
  uint64_t after = bytes.size - (pos + 1);
  unsigned char tail[transfer_padding_limit];
  size_t got = after < sizeof tail ? read_archive_bytes(bytes, pos + 1, tail, static_cast<size_t>(after)) : 0;
  if (after >= sizeof tail || got != after || !is_transfer_padding(tail, got)) {
    v.reason = std::to_string(after) + " bytes after the end byte" + at_text(pos + 1) + " are not transfer padding";
    return v;
  }
  if (v.members.empty()) {
    v.reason = "archive holds no members";
    return v;
  }
  v.intact = true;
  return v;
}

}  // namespace formats
