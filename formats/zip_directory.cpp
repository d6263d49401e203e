/*
 * Parses a zip's end record, central directory and local headers by hand and refuses the archive,
 * with a reason, at the first broken rule. The public readers differ only in how they wrap the
 * input; walk then searches for the end record from the back, reads the central directory it
 * points to, and finally visits the local headers in offset order. These stages fill one shared
 * zip_directory and lean on what the earlier ones proved: the central offset must be set before
 * entries are read, and members must exist before their local headers are matched. Offsets are
 * summed in 64 bits, so 32-bit header fields cannot wrap.
 */
#include "formats/zip_directory.h"

#include <sys/stat.h>

#include <algorithm>

#include "formats/archive_bytes.h"
#include "formats/little_endian.h"
#include "formats/upload_bytes.h"

namespace formats {

namespace {

// Lengths of the fixed parts only. Names, extra fields and comments follow them and are added from
// the 16-bit lengths each header declares.
constexpr uint64_t end_record_size = 22;
constexpr uint64_t central_header_size = 46;
constexpr uint64_t local_header_size = 30;
constexpr uint16_t unicode_path_field = 0x7075;

// The caller must have four readable bytes at p; no length is checked here.
bool signature(const unsigned char* p, unsigned char a, unsigned char b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// Names come from the uploader, so they pass through shortened_upload_text before they enter a
// reason.
std::string member_text(const zip_member& m) {
  return m.name.empty() ? std::string("a member without a name") : "member " + shortened_upload_text(m.name);
}

// The extra field kinds whose fields are read (times, owners, the NTFS
// and Unix records, Java's marker) and the most bytes each ever holds; a
// Unicode Path field's name is checked as a name. Anything else, and a known
// kind longer than it ever is, is uploader text.
bool is_read_extra(uint16_t id, uint16_t size) {
  // size is the payload without the 4-byte id and length. An NTFS field of 36 bytes counts as
  // read, while one of 37 ends up among the unread extras.
  switch (id) {
    case unicode_path_field:
      return true;
    case 0x000a:  // NTFS times
      return size <= 36;
    case 0x000d:  // PKWARE Unix
    case 0x5855:  // Info-ZIP Unix, old
      return size <= 16;
    case 0x5455:  // extended timestamp
      return size <= 13;
    case 0x7855:  // Info-ZIP Unix, its second form
      return size <= 4;
    case 0x7875:  // Info-ZIP Unix owners
      return size <= 20;
    case 0xcafe:  // Java's marker
      return size == 0;
    default:
      return false;
  }
}

// The Unicode Path fields of an extra field, and its fields nobody reads.
// A field that runs past the end stops the scan, as it stops unzip's; what
// is left then is unread too.
void collect_extra_fields(const unsigned char* p, size_t n, std::vector<std::string>& names,
                          std::vector<std::string>& unread) {
  // n is unsigned, so the test for 4 must come first: it keeps n - 4 from wrapping in the overrun
  // check below.
  while (n >= 4) {
    uint16_t id = get_le16(p), size = get_le16(p + 2);
    if (size > n - 4) break;
    // Version byte and the CRC of the header name come first.
    if (id == unicode_path_field && size >= 5) names.emplace_back(reinterpret_cast<const char*>(p + 9), size - 5);
    // An unread field is kept whole, id and length included, hence the 4 added to its payload
    // size.
    if (!is_read_extra(id, size)) unread.emplace_back(reinterpret_cast<const char*>(p), size + 4u);
    p += 4 + size;
    n -= 4 + size;
  }
  // What remains is either 1 to 3 bytes, too few for a field header, or a field whose declared
  // size overruns the rest.
  if (n > 0) unread.emplace_back(reinterpret_cast<const char*>(p), n);
}

// A zip64 extended information field (0x0001) among the extra fields:
// its sizes are the real ones, and the header's own are placeholders.
bool has_zip64_field(const unsigned char* p, size_t n) {
  // Steps through the fields as collect_extra_fields does. An overrunning field ends the search
  // with false, since nothing behind it can be located.
  while (n >= 4) {
    uint16_t id = get_le16(p), size = get_le16(p + 2);
    if (size > n - 4) return false;
    if (id == 0x0001) return true;
    p += 4 + size;
    n -= 4 + size;
  }
  return false;
}

// The end record: the last one in the file, its comment inside it, and
// nothing after the comment but transfer padding.
bool find_end_record(const archive_bytes& source, const std::string& shown, zip_directory& dir,
                     std::vector<unsigned char>& record, std::string& reason) {
  // A comment holds at most 65535 bytes, so the end record starts within the last 65557 bytes
  // unless more padding follows. For a file of 100000 bytes the tail starts at 34443; a smaller
  // file than 65557 is read whole.
  uint64_t tail_length = std::min<uint64_t>(source.size, end_record_size + 65535);
  uint64_t tail_start = source.size - tail_length;
  std::vector<unsigned char> tail;
  if (!read_archive_span(source, tail_start, tail_length, tail)) {
    reason = shown + " cannot be read";
    return false;
  }
  // last is the signature nearest the end of the file, fitting the nearest one whose record and
  // comment both stay inside it. They are offsets into the tail, and -1 means none was found.
  int64_t last = -1, fitting = -1;
  // Starts 4 bytes before the end so a whole signature can be read; walk has already refused files
  // under 22 bytes. i is signed so the loop can step below 0 and stop.
  for (int64_t i = static_cast<int64_t>(tail_length) - 4; i >= 0 && fitting < 0; --i) {
    const unsigned char* p = tail.data() + i;
    if (!signature(p, 5, 6)) continue;
    if (last < 0) last = i;
    // The first half must hold before the comment length at p + 20 may be read, as a signature can
    // sit closer than 22 bytes to the end.
    if (static_cast<uint64_t>(i) + end_record_size <= tail_length &&
        static_cast<uint64_t>(i) + end_record_size + get_le16(p + 20) <= tail_length)
      fitting = i;
  }
  if (fitting < 0) {
    reason = shown + " has no zip end record (not a zip archive, or cut short)";
    return false;
  }
  // unzip takes the last signature it finds; a second one would make the
  // two readers see two different archives.
  if (last != fitting) {
    // Signatures nearer the end were passed over because they did not fit. With a fitting record
    // at tail offset 100 and a bare signature at 130 inside its comment, last is 130 and the
    // archive is refused.
    reason = shown + ": its last end record runs past the end of the file (cut short, or hidden in a comment)";
    return false;
  }
  record.assign(tail.begin() + fitting, tail.begin() + fitting + static_cast<int64_t>(end_record_size));
  dir.end_record_offset = tail_start + static_cast<uint64_t>(fitting);
  // Set before the padding check, so a caller can tell a file with an end record from one without,
  // even when this function goes on to fail.
  dir.end_record_found = true;
  dir.comment_length = get_le16(record.data() + 20);
  // Within the tail, because the fitting test has already added the same three values; the length
  // passed to the padding check therefore cannot wrap.
  uint64_t comment_end = static_cast<uint64_t>(fitting) + end_record_size + dir.comment_length;
  if (!is_transfer_padding(tail.data() + comment_end, tail_length - comment_end)) {
    reason = shown + " holds " + std::to_string(tail_length - comment_end) +
             " bytes after its end record that are not transfer padding";
    return false;
  }
  return true;
}

// Needs end_record_offset and central_offset set. If it fails partway, dir keeps the members read
// so far, but entries stays 0, since it is assigned only at the end.
bool read_central_directory(const archive_bytes& source, const std::string& shown, uint16_t total, zip_directory& dir,
                            std::string& reason) {
  // walk has made sure that the declared directory ends exactly where the end record begins, so
  // this difference equals the declared size.
  uint64_t cd_size = dir.end_record_offset - dir.central_offset;
  std::vector<unsigned char> cd;
  if (!read_archive_span(source, dir.central_offset, cd_size, cd)) {
    reason = shown + " cannot be read";
    return false;
  }
  uint64_t pos = 0;
  for (uint32_t n = 0; n < total; ++n) {
    // The fixed 46 bytes are checked before any field is read, and the variable part is checked
    // again once its lengths are known.
    if (pos + central_header_size > cd.size()) {
      reason = shown + ": its central directory ends before member " + std::to_string(n + 1);
      return false;
    }
    const unsigned char* h = cd.data() + pos;
    if (!signature(h, 1, 2)) {
      reason = shown + ": central directory entry " + std::to_string(n + 1) + " is damaged";
      return false;
    }
    zip_member m;
    m.host = h[5];
    m.flags = get_le16(h + 8);
    m.method = get_le16(h + 10);
    m.crc = get_le32(h + 16);
    m.compressed = get_le32(h + 20);
    m.original = get_le32(h + 24);
    uint16_t name_length = get_le16(h + 28), extra_length = get_le16(h + 30), comment_length = get_le16(h + 32);
    uint16_t first_disk = get_le16(h + 34);
    uint32_t local_offset = get_le32(h + 42);
    // All ones in these fields is zip64's placeholder for a value stored elsewhere. Testing
    // first_disk here also keeps 0xFFFF from being reported as a volume of a set.
    if (m.compressed == 0xFFFFFFFFu || m.original == 0xFFFFFFFFu || local_offset == 0xFFFFFFFFu ||
        first_disk == 0xFFFF) {
      reason = shown + " is a zip64 archive, which is not accepted";
      return false;
    }
    // With a 5-byte name, a 9-byte extra field and no comment, an entry takes 46 + 5 + 9 = 60
    // bytes, and the next one must start right there.
    uint64_t entry_size = central_header_size + name_length + extra_length + comment_length;
    if (pos + entry_size > cd.size()) {
      reason = shown + ": central directory entry " + std::to_string(n + 1) + " is cut short";
      return false;
    }
    m.name.assign(reinterpret_cast<const char*>(h + central_header_size), name_length);
    collect_extra_fields(h + central_header_size + name_length, extra_length, m.unicode_names, m.unread_extras);
    m.comment.assign(reinterpret_cast<const char*>(h + central_header_size + name_length + extra_length),
                     comment_length);
    // The entry's position is stored from the start of the file, not of the directory, so its
    // bytes can be found again without cd.
    m.central_offset = dir.central_offset + pos;
    m.central_size = entry_size;
    m.local_offset = local_offset;
    m.is_folder = !m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\');
    // The high half of the external attributes is a Unix mode whatever
    // system the archive claims to come from: unzip makes a link of it.
    m.is_link = ((get_le32(h + 38) >> 16) & 0170000) == 0120000;
    if (first_disk != 0) {
      reason = shown + " is one volume of a multi-volume zip set: " + member_text(m) + " starts on another disk";
      return false;
    }
    // Every kept member therefore starts before the central directory, which the local walk counts
    // on when it subtracts offsets to measure gaps.
    if (local_offset >= dir.central_offset) {
      reason = shown + ": member " + std::to_string(n + 1) + " points outside the archive's data";
      return false;
    }
    // Nobody extracts a folder's data, so nobody would scan it. Java's
    // tools compress every folder entry as an empty deflate stream (03 00):
    // no data, which the member data check proves it decodes to.
    bool empty_stream = m.method == 8 && m.compressed <= 16;
    if (m.is_folder && (m.original != 0 || (m.compressed != 0 && !empty_stream))) {
      reason = shown + ": " + member_text(m) + " is a folder that holds data";
      return false;
    }
    if (m.flags & 1) dir.any_encrypted = true;
    if (m.is_link && dir.first_link.empty()) dir.first_link = m.name;
    // At most 65534 members of under 4 GiB each can be added, which stays far below the 64-bit
    // limit.
    dir.total_original += m.original;
    // The name is copied before the move on the next line, which leaves m without usable contents.
    dir.names.push_back(m.name);
    dir.members.push_back(std::move(m));
    pos += entry_size;
  }
  // The count of entries and the size of the directory must tell the same story; bytes left after
  // the last counted entry could hold an entry that is not listed.
  if (pos != cd.size()) {
    reason =
        shown + ": its central directory holds " + std::to_string(cd.size() - pos) + " bytes that belong to no entry";
    return false;
  }
  // Set before the local headers are walked, so the count and total_original survive a failure
  // there.
  dir.entries = total;
  return true;
}

// Bytes at [from, to) that no member claims.
std::string unclaimed_text(const archive_bytes& source, const std::string& shown, uint64_t from, uint64_t to,
                           const zip_member* before) {
  // Callers pass from below to. A gap that opens with a local header signature is reported as an
  // unlisted member, as that says more than a count of bytes.
  std::vector<unsigned char> head;
  if (to - from >= 4 && read_archive_span(source, from, 4, head) && signature(head.data(), 3, 4))
    return shown + " holds a member at offset " + std::to_string(from) + " that its central directory does not list";
  std::string where = before == nullptr ? " before its first member" : " after " + member_text(*before);
  return shown + " holds " + std::to_string(to - from) + " bytes" + where + " that belong to no entry";
}

// Each member's local header, data and descriptor, from offset 0 to the
// central directory, with no gap and no overlap.
bool walk_local_headers(const archive_bytes& source, const std::string& shown, zip_directory& dir,
                        std::string& reason) {
  // Indexes are sorted instead of members, so dir.members stays in central order. With equal
  // offsets the stable sort keeps that order too, and the second member is then reported as
  // overlapping the first.
  std::vector<size_t> order(dir.members.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return dir.members[a].local_offset < dir.members[b].local_offset; });
  // pos is where the last claimed byte ends. If the first member takes 30 header bytes, a 5-byte
  // name and 100 of data, pos becomes 135: a next offset of 140 leaves a gap of 5, and one of 120
  // is an overlap.
  uint64_t pos = 0;
  const zip_member* previous = nullptr;
  std::vector<unsigned char> h, names, descriptor;
  for (size_t index : order) {
    zip_member& m = dir.members[index];
    if (m.local_offset > pos) {
      reason = unclaimed_text(source, shown, pos, m.local_offset, previous);
      return false;
    }
    // previous cannot be null here: an offset below pos means pos has left 0, which happens only
    // after a first member.
    if (m.local_offset < pos) {
      reason = shown + ": " + member_text(*previous) + " and " + member_text(m) + " overlap";
      return false;
    }
    // The bound comes first so that no central directory bytes are taken for a local header; the
    // signature is looked at only after a successful read.
    if (m.local_offset + local_header_size > dir.central_offset ||
        !read_archive_span(source, m.local_offset, local_header_size, h) || !signature(h.data(), 3, 4)) {
      reason = shown + ": " + member_text(m) + " has no local header at its offset";
      return false;
    }
    uint16_t flags = get_le16(h.data() + 6), method = get_le16(h.data() + 8);
    uint32_t crc = get_le32(h.data() + 14), compressed = get_le32(h.data() + 18), original = get_le32(h.data() + 22);
    uint16_t name_length = get_le16(h.data() + 26), extra_length = get_le16(h.data() + 28);
    if (compressed == 0xFFFFFFFFu || original == 0xFFFFFFFFu) {
      reason = shown + " is a zip64 archive, which is not accepted";
      return false;
    }
    // The name and extra lengths are the local header's own, since its extra field may differ from
    // the central one. The data length used below is the central value, which the local one is
    // compared with later.
    uint64_t data_start = m.local_offset + local_header_size + name_length + extra_length;
    if (data_start + m.compressed > dir.central_offset ||
        !read_archive_span(source, m.local_offset + local_header_size, name_length + extra_length, names)) {
      reason = shown + ": " + member_text(m) + " runs into the central directory";
      return false;
    }
    m.local_name.assign(reinterpret_cast<const char*>(names.data()), name_length);
    // Appends to the lists the central entry began, so both extra fields are covered.
    collect_extra_fields(names.data() + name_length, extra_length, m.unicode_names, m.unread_extras);
    if (has_zip64_field(names.data() + name_length, extra_length)) {
      reason = shown + " is a zip64 archive, which is not accepted";
      return false;
    }
    if (m.local_name != m.name) {
      reason = shown + ": " + member_text(m) +
               " is named otherwise in its local header: " + shortened_upload_text(m.local_name);
      return false;
    }
    const uint16_t compared_flags = 0x0001 | 0x0008;  // encrypted, data descriptor
    // The mask is 0x0009. Flags of 0x0808 on both sides reduce to 0x0008 and agree, while 0x0008
    // against 0x0000 is refused, because only one header would then announce a descriptor.
    if (method != m.method || (flags & compared_flags) != (m.flags & compared_flags)) {
      reason = shown + ": the local and central headers of " + member_text(m) + " disagree on its method or flags";
      return false;
    }
    // With a data descriptor the local header may leave the values as 0.
    bool deferred = (m.flags & 0x0008) != 0;
    // Judged for each value on its own. A local 0 against a central 500 passes only with the
    // descriptor flag set; a local 400 against 500 fails either way.
    auto agrees = [&](uint32_t local, uint32_t central) { return local == central || (deferred && local == 0); };
    if (!agrees(crc, m.crc) || !agrees(compressed, m.compressed) || !agrees(original, m.original)) {
      reason = shown + ": the local and central headers of " + member_text(m) + " disagree on its CRC or sizes";
      return false;
    }
    m.data_offset = data_start;
    // Ends at the data for now; a descriptor moves it further so that the next member is expected
    // after it.
    m.local_end = data_start + m.compressed;
    if (deferred) {
      // A descriptor is 12 bytes of CRC and sizes, with an optional 4-byte signature in front. Up
      // to 16 bytes are read, fewer when the central directory is nearer, so that a last member
      // with only 12 bytes left is still handled.
      uint64_t length = 12;
      if (!read_archive_span(source, m.local_end, std::min<uint64_t>(16, dir.central_offset - m.local_end),
                             descriptor) ||
          descriptor.size() < 12) {
        reason = shown + ": " + member_text(m) + " has no data descriptor";
        return false;
      }
      const unsigned char* d = descriptor.data();
      if (descriptor.size() == 16 && signature(d, 7, 8)) {
        d += 4;
        length = 16;
      }
      // Compared with the central header, as the local values may be 0 here.
      if (get_le32(d) != m.crc || get_le32(d + 4) != m.compressed || get_le32(d + 8) != m.original) {
        reason = shown + ": the data descriptor of " + member_text(m) + " disagrees with its central header";
        return false;
      }
      m.local_end += length;
    }
    pos = m.local_end;
    previous = &m;
  }
  // Catches bytes between the last member and the central directory. With no members at all, pos
  // is still 0 and central_offset must be 0 as well.
  if (pos != dir.central_offset) {
    reason = unclaimed_text(source, shown, pos, dir.central_offset, previous);
    return false;
  }
  return true;
}

bool walk(const archive_bytes& source, const std::string& shown, zip_directory& dir, std::string& reason) {
  // Clears whatever an earlier read left in dir, since the stages below append to its lists and
  // add to its total.
  dir = zip_directory();
  dir.file_size = source.size;
  std::vector<unsigned char> head;
  // Looked for ahead of the size and end record checks, so a volume is named as such and not as a
  // damaged archive.
  if (read_archive_span(source, 0, std::min<uint64_t>(4, source.size), head) &&
      is_zip_volume_marker(head.data(), head.size())) {
    reason = shown + " is one volume of a split or spanned zip set";
    return false;
  }
  if (source.size < end_record_size) {
    reason = shown + " is too short to be a zip archive";
    return false;
  }
  std::vector<unsigned char> record;
  if (!find_end_record(source, shown, dir, record, reason)) return false;
  const unsigned char* e = record.data();
  uint16_t disk = get_le16(e + 4), cd_disk = get_le16(e + 6), here = get_le16(e + 8), total = get_le16(e + 10);
  uint32_t cd_size = get_le32(e + 12), cd_offset = get_le32(e + 16);
  // Below 20 there is no room for a locator, and the subtraction would wrap.
  if (dir.end_record_offset >= 20) {
    std::vector<unsigned char> locator;
    if (read_archive_span(source, dir.end_record_offset - 20, 4, locator) && signature(locator.data(), 6, 7)) {
      // Decides which reason is given. A directory at 100 of 60 bytes ends at 160: with the end
      // record at 180, the 20 bytes between are a locator's place, while with the end record at
      // 160 the signature at 140 lies inside the directory.
      if (uint64_t{cd_offset} + cd_size <= dir.end_record_offset - 20) {
        reason = shown + " is a zip64 archive, which is not accepted";
      } else {
        reason = shown + ": its last central entry holds a zip64 locator's signature 20 bytes before its end " +
                 "record, where unzip looks for one";
      }
      return false;
    }
  }
  if (total == 0xFFFF || here == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu) {
    reason = shown + " is a zip64 archive, which is not accepted";
    return false;
  }
  // here counts the entries on this disk, total those of the whole set; they are equal when there
  // is a single volume.
  if (disk != 0 || cd_disk != 0 || here != total) {
    reason = shown + " is one volume of a multi-volume zip set";
    return false;
  }
  uint64_t cd_end = static_cast<uint64_t>(cd_offset) + cd_size;
  if (cd_end > dir.end_record_offset) {
    reason = shown + ": its central directory lies outside the file";
    return false;
  }
  // The directory must touch the end record. Offset 500 and size 100 fit only an end record at
  // 600; at 610, ten bytes would belong to nothing.
  if (cd_end < dir.end_record_offset) {
    reason = shown + " holds " + std::to_string(dir.end_record_offset - cd_end) +
             " bytes between its central directory and its end record that belong to no entry";
    return false;
  }
  dir.central_offset = cd_offset;
  if (!read_central_directory(source, shown, total, dir, reason)) return false;
  return walk_local_headers(source, shown, dir, reason);
}
}  // namespace

// local_name stays empty until the local walk reaches the member, so the list is complete only
// after a successful read.
std::vector<std::string> zip_member::all_names() const {
  std::vector<std::string> all = {name, local_name};
  all.insert(all.end(), unicode_names.begin(), unicode_names.end());
  return all;
}

// A length under 4 gives false before any byte is touched, which lets walk pass the start of a
// tiny or empty file.
bool is_zip_volume_marker(const unsigned char* head, size_t length) {
  return length >= 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 7 && head[3] == 8) || (head[2] == '0' && head[3] == '0'));
}

bool read_zip_directory(int fd, const std::string& shown_name, zip_directory& dir, std::string& reason) {
  struct stat st;
  // The size from fstat bounds all the offset arithmetic that follows, and only a regular file has
  // one that means its contents.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = shown_name + " is not an ordinary file";
    return false;
  }
  return walk(bytes_of_descriptor(fd, static_cast<uint64_t>(st.st_size)), shown_name, dir, reason);
}

bool read_zip_directory_view(const archive_bytes& source, const std::string& shown_name, zip_directory& dir,
                             std::string& reason) {
  return walk(source, shown_name, dir, reason);
}

bool read_zip_directory_bytes(const std::vector<unsigned char>& bytes, const std::string& shown_name,
                              zip_directory& dir, std::string& reason) {
  // dir receives copies of the names and comments, so it keeps no pointer into bytes once this
  // returns.
  return walk(bytes_of_buffer(bytes.data(), bytes.size()), shown_name, dir, reason);
}

}  // namespace formats
