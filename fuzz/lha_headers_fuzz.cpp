// The LHA header walker on any bytes, from memory and from a file: both
// must give the same verdict, and an intact verdict must describe members
// that lie inside the file, in order, up to the end byte, followed by
// transfer padding only, each extended header inside its member's header.
// The copy libarchive reads in place of headers it refuses must walk to
// the same members. The same bytes read as lhasa's listing and by
// libarchive as a stream: the readers end, and a listing that is read is
// set against the walk without harm.
#include <string>
#include <vector>

#include "formats/lha_headers.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/archive_files.h"
#include "tools/standin/lha_listing.h"
#include "tools/standin/stream_listing.h"
#include "tools/standin/upload_text.h"

using namespace standin;

namespace {

const char target[] = "lha_headers";

bool same_verdict(const formats::lha_verdict& a, const formats::lha_verdict& b) {
  if (a.intact != b.intact || a.reason != b.reason || a.members.size() != b.members.size()) return false;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const formats::lha_member& x = a.members[i];
    const formats::lha_member& y = b.members[i];
    if (x.name != y.name || x.lhasa_name != y.lhasa_name || x.header_name != y.header_name || x.method != y.method ||
        x.level != y.level || x.os_id != y.os_id || x.data_offset != y.data_offset ||
        x.compressed_size != y.compressed_size || x.original_size != y.original_size || x.is_link != y.is_link ||
        x.crc_offset != y.crc_offset || x.extended.size() != y.extended.size() || x.os9_68k_length != y.os9_68k_length)
      return false;
  }
  return a.total_original == b.total_original && a.end_offset == b.end_offset;
}

}  // namespace

int fuzz_lha_headers(const uint8_t* data, size_t size) {
  formats::lha_verdict v = formats::walk_lha_headers(formats::bytes_of_buffer(data, size));
  FUZZ_CHECK(target, v.intact == v.reason.empty(), "a verdict and its reason disagree");

  const std::string& root = fuzz_drive('G');
  std::string host = root + "/FOO.LZH";
  fuzz_write_file(host, data, size);
  formats::archive_bytes file;
  std::string error;
  FUZZ_CHECK(target, open_archive_bytes(host, file, error), error);
  formats::lha_verdict from_file = formats::walk_lha_headers(file);
  close_archive_bytes(file);
  FUZZ_CHECK(target, same_verdict(v, from_file), "the file and the buffer give different verdicts");

  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<lhasa_listed_entry> listed;
  if (read_lhasa_listing(text, listed, error)) {
    std::string fault = lhasa_listing_fault(v, listed);
    if (listed.size() != v.members.size()) FUZZ_CHECK(target, !fault.empty(), "a count difference passed lhasa's");
  }
  // libarchive reads only what the walk found intact, as in the test: a
  // header it would trust with a size far past the end is never handed on.
  std::vector<std::string> streamed, names;
  if (v.intact && list_stream_bytes(stream_lha, text, streamed, error) == stream_listed &&
      read_libarchive_names(streamed, names, error)) {
    std::string fault = libarchive_listing_fault(v, names);
    if (names.size() != v.members.size())
      FUZZ_CHECK(target, !fault.empty(), "a count difference passed libarchive's");
  }

  if (!v.intact) return 0;
  FUZZ_CHECK(target, !v.members.empty(), "an intact archive without members");
  FUZZ_CHECK(target, v.end_offset < size && data[v.end_offset] == 0, "the end byte is not where it is said to be");
  uint64_t previous_end = 0, original = 0, compressed = 0;
  bool any_link = false;
  std::string copy;
  for (const formats::lha_member& m : v.members) {
    FUZZ_CHECK(target, m.header_offset == previous_end, "members do not follow each other");
    FUZZ_CHECK(target, m.data_offset > m.header_offset, "data before its header");
    FUZZ_CHECK(target, m.data_offset + m.compressed_size <= size, "a member runs past the file");
    FUZZ_CHECK(target, m.method.size() == 5 && m.method[0] == '-' && m.method[4] == '-', "a malformed method");
    FUZZ_CHECK(target, m.level >= 0 && m.level <= 3, "a header level the walk does not read");
    for (const formats::lha_extended& e : m.extended)
      FUZZ_CHECK(target, e.offset > m.header_offset && e.offset + e.size <= m.data_offset,
                 "an extended header outside its member's header");
    FUZZ_CHECK(target, m.crc_offset == 0 || (m.crc_offset > m.header_offset && m.crc_offset + 2 <= m.data_offset),
               "a header CRC outside its header");
    std::vector<unsigned char> header(data + m.header_offset, data + m.data_offset), rewritten;
    if (libarchive_readable_header(m, header, rewritten)) header = rewritten;
    copy.append(header.begin(), header.end());
    copy.append(reinterpret_cast<const char*>(data + m.data_offset), static_cast<size_t>(m.compressed_size));
    previous_end = m.data_offset + m.compressed_size;
    original += m.original_size;
    compressed += m.compressed_size;
    any_link = any_link || m.is_link;
  }
  FUZZ_CHECK(target, previous_end == v.end_offset, "the end byte does not follow the last member");
  FUZZ_CHECK(target, original == v.total_original && compressed == v.total_compressed, "the totals do not add up");
  FUZZ_CHECK(target, any_link == v.has_link, "has_link disagrees with the members");
  FUZZ_CHECK(target, is_transfer_padding(data + v.end_offset + 1, size - v.end_offset - 1),
             "bytes other than padding after the end byte");

  copy.append(reinterpret_cast<const char*>(data + v.end_offset), static_cast<size_t>(size - v.end_offset));
  formats::lha_verdict seen = formats::walk_lha_headers(formats::bytes_of_buffer(copy.data(), copy.size()));
  FUZZ_CHECK(target, seen.intact, "libarchive's copy does not walk: " + seen.reason);
  FUZZ_CHECK(target, seen.members.size() == v.members.size(), "libarchive's copy holds other members");
  for (size_t i = 0; i < v.members.size(); ++i) {
    const formats::lha_member& x = v.members[i];
    const formats::lha_member& y = seen.members[i];
    FUZZ_CHECK(target, x.name == y.name && x.compressed_size == y.compressed_size && x.original_size == y.original_size,
               "libarchive's copy names or sizes a member otherwise");
  }
  return 0;
}
