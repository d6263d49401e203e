#include "tools/standin/role_zip_fixture.h"

#include <algorithm>

#include "formats/little_endian.h"

using namespace test_support;

// The header's extern declaration gives this const external linkage; without it the name would be
// private to this file.
const std::vector<std::string> exe_masks = {"*.com", "*.exe", "*.ovr"};

std::vector<unsigned char> bytes_of(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

void ZipRole::make_real_zip(const std::string& archive, const std::vector<member>& files,
                            const std::vector<std::string>& options) {
  std::string src = drive.root + "/src";
  std::vector<std::string> argv = {"zip", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(drive.upload + "/" + archive);
  for (const member& f : files) {
    write_file(src + "/" + f.name, f.data);
    argv.push_back(f.name);
  }
  // A failed ASSERT returns from this function only: the calling test runs on, and src stays until
  // TearDown removes the whole drive.
  ASSERT_EQ(0, run_tool(src, argv).exit_code);
  remove_tree(src);
}

child_result ZipRole::extract(const std::string& archive, const std::vector<std::string>& masks,
                              const std::vector<std::string>& env) {
  std::vector<std::string> args = {archive};
  args.insert(args.end(), masks.begin(), masks.end());
  // The work directory must come last: run_pkunzip_role takes its final argument as that and
  // everything between it and the archive as masks. With no masks, zip_extract falls back to
  // "*.*".
  args.push_back("C:\\UPLOAD\\WORK");
  return run_standin(drive, "pkunzip.exe", args, env);
}

// README.TXT fits none of exe_masks, so a default extract selects fewer members than the archive
// holds.
std::string good_zip_bytes() {
  return make_stored_zip({{"A.COM", "MZ com file", 0}, {"B.EXE", "MZ exe file", 0}, {"README.TXT", "read me", 0}});
}

raw_member raw(const std::string& name, const std::string& data, uint16_t flags, const std::string& extra) {
  raw_member m;
  m.name = name;
  m.data = data;
  m.flags = flags;
  m.extra = extra;
  return m;
}

raw_layout layout(const std::string& comment, const std::string& after, const std::string& central_slack,
                  uint16_t disk) {
  raw_layout l;
  l.comment = comment;
  l.after = after;
  l.central_slack = central_slack;
  l.disk = disk;
  return l;
}

// Local entries grow in out while their directory records grow in central, appended at the end.
// Offsets come from the length of out: a stored "A" holding "hi" takes 30 + 1 + 2 = 33 bytes, so a
// second member with "xyz" before it gets offset 36.
std::string build_zip(const std::vector<raw_member>& members, const raw_layout& layout) {
  std::string out, central;
  uint32_t previous = 0;
  for (const raw_member& m : members) {
    uint32_t crc = crc32_of(m.data), size = static_cast<uint32_t>(m.data.size());
    uint32_t original = size;
    // For other methods the data's length remains the compressed size, while the CRC and original
    // length are taken as declared, unchecked.
    if (m.method != 0) {
      crc = m.original_crc;
      original = m.original;
    }
    bool descriptor = (m.flags & 8) != 0;
    uint32_t offset = previous;
    // A sharing member writes no local header or data; only its directory record appears, with the
    // previous member's offset.
    if (!m.shares_previous_header) {
      out += m.before;
      offset = static_cast<uint32_t>(out.size());
      std::string local_name = m.local_name.empty() ? m.name : m.local_name;
      out += m.broken_local_signature ? "PK\x03\x05" : "PK\x03\x04";
      formats::put_le16(out, 10);
      formats::put_le16(out, m.flags);
      formats::put_le16(out, m.method);
      formats::put_le32(out, 0x5A216000u);
      formats::put_le32(out, descriptor ? 0 : crc);
      const uint32_t placeholder = 0xFFFFFFFFu;
      // The placeholder wins over the descriptor's zero, and the skew counts only when neither
      // applies. The central record keeps the unskewed sizes.
      formats::put_le32(out, m.local_zip64_sizes ? placeholder : descriptor ? 0 : size + m.local_size_skew);
      formats::put_le32(out, m.local_zip64_sizes ? placeholder : descriptor ? 0 : original + m.local_size_skew);
      formats::put_le16(out, static_cast<uint32_t>(local_name.size()));
      formats::put_le16(out, static_cast<uint32_t>(m.extra.size() + m.local_extra.size()));
      out += local_name + m.extra + m.local_extra + m.data;
      if (descriptor) {
        out += "PK\x07\x08";
        formats::put_le32(out, crc);
        formats::put_le32(out, size);
        formats::put_le32(out, original);
      }
    }
    previous = offset;
    central += "PK\x01\x02";
    formats::put_le16(central, 20);
    formats::put_le16(central, 10);
    formats::put_le16(central, m.flags);
    formats::put_le16(central, m.method);
    formats::put_le32(central, 0x5A216000u);
    formats::put_le32(central, crc);
    formats::put_le32(central, size);
    formats::put_le32(central, original);
    formats::put_le16(central, static_cast<uint32_t>(m.name.size()));
    formats::put_le16(central, static_cast<uint32_t>(m.extra.size()));
    formats::put_le16(central, static_cast<uint32_t>(m.comment.size()));
    formats::put_le16(central, m.first_disk);
    formats::put_le16(central, 0);
    formats::put_le32(central, 0x20);
    formats::put_le32(central, offset);
    central += m.name + m.extra + m.comment;
  }
  // Added before the size is taken, so the end record counts the slack as directory.
  central += layout.central_slack;
  uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  formats::put_le16(out, layout.disk);
  formats::put_le16(out, layout.disk);
  formats::put_le16(out, static_cast<uint32_t>(members.size()));
  formats::put_le16(out, static_cast<uint32_t>(members.size()));
  formats::put_le32(out, static_cast<uint32_t>(central.size()));
  formats::put_le32(out, cd_offset);
  formats::put_le16(out, static_cast<uint32_t>(layout.comment.size()));
  // The declared comment length leaves out the trailing bytes.
  return out + layout.comment + layout.after;
}

// An Info-ZIP Unicode Path extra field naming the member `unicode`.
std::string unicode_path_field(const std::string& header_name, const std::string& unicode) {
  std::string body(1, '\x01');
  // The CRC ties the field to the header's name; a reader that finds another name there ignores
  // the field.
  formats::put_le32(body, crc32_of(header_name));
  body += unicode;
  std::string field;
  formats::put_le16(field, 0x7075);
  formats::put_le16(field, static_cast<uint32_t>(body.size()));
  return field + body;
}

// A local header with its stored data, for hiding inside other bytes.
std::string local_entry(const std::string& name, const std::string& data) {
  std::string out = "PK\x03\x04";
  formats::put_le16(out, 10);
  formats::put_le16(out, 0);
  formats::put_le16(out, 0);
  formats::put_le32(out, 0);
  formats::put_le32(out, crc32_of(data));
  formats::put_le32(out, static_cast<uint32_t>(data.size()));
  formats::put_le32(out, static_cast<uint32_t>(data.size()));
  formats::put_le16(out, static_cast<uint32_t>(name.size()));
  formats::put_le16(out, 0);
  return out + name + data;
}

// Contents of every file in a folder, sorted.
std::vector<std::string> folder_contents(const std::string& folder) {
  std::vector<std::string> contents;
  for (const std::string& name : folder_names(folder)) contents.push_back(read_file(folder + "/" + name));
  // Sorting by content lets tests compare files whatever names they landed under; duplicates are
  // kept.
  std::sort(contents.begin(), contents.end());
  return contents;
}
