/*
 * Looks inside each unencrypted member's span, after the directory walk has placed it, and stops
 * at the first member whose data does not end where its headers say. Stored data is judged by its
 * sizes and, when a descriptor follows, searched for zip signatures; deflate data is really
 * decoded and its input and output counted; other methods pass only without a descriptor. Data is
 * read in blocks, so memory use does not grow with the member's declared size.
 */
#include "formats/zip_member_data.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "formats/upload_bytes.h"

namespace formats {

namespace {

// Serves both as the read size and as the size of the output buffer.
constexpr uint64_t block = 64 * 1024;
constexpr uint16_t stored = 0;
constexpr uint16_t deflated = 8;
constexpr uint16_t descriptor_flag = 0x0008;

std::string member_text(const zip_member& m) {
  return m.name.empty() ? std::string("a member without a name") : "member " + shortened_upload_text(m.name);
}

// The first zip signature in the data, where a streaming unpacker that
// looks for the data's end would stop.
bool find_signature(const archive_bytes& source, const zip_member& m, uint64_t& at) {
  std::vector<unsigned char> piece;
  // Each block reads three bytes more, so no signature hides at a seam.
  for (uint64_t pos = 0; pos < m.compressed; pos += block) {
    // A signature at offset 65534 straddles the first two blocks; the 3 extra bytes let the first
    // piece hold it whole. Its last possible start in that piece is 65535, so the next block
    // continues without a gap.
    uint64_t n = std::min<uint64_t>(block + 3, m.compressed - pos);
    if (!read_archive_span(source, m.data_offset + pos, n, piece)) return false;
    // Written as a sum so that a last piece of under 4 bytes is passed over; a subtraction from
    // size() would wrap.
    for (uint64_t i = 0; i + 4 <= piece.size(); ++i) {
      const unsigned char* p = piece.data() + i;
      if (p[0] != 'P' || p[1] != 'K') continue;
      if ((p[2] == 3 && p[3] == 4) || (p[2] == 1 && p[3] == 2) || (p[2] == 7 && p[3] == 8) ||
          (p[2] == 5 && p[3] == 6) || (p[2] == 6 && p[3] == 6) || (p[2] == 6 && p[3] == 7)) {
        at = pos + i;
        return true;
      }
    }
  }
  return false;
}

enum inflate_outcome { inflated_exactly, stream_ends_early, stream_runs_past, yields_other_size, not_deflate };

// Decodes the member's raw deflate stream, its output counted and dropped.
inflate_outcome inflate_member(const archive_bytes& source, const zip_member& m, uint64_t& consumed,
                               uint64_t& yielded) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Negative window bits ask zlib for raw deflate, the form zips hold, without a zlib header or
  // checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return not_deflate;
  std::vector<unsigned char> in, out(block);
  uint64_t pos = 0;
  consumed = yielded = 0;
  // The outcome that stands if the loop leaves because the declared span is used up before the
  // stream ends.
  inflate_outcome outcome = stream_runs_past;
  bool ended = false;
  while (!ended) {
    if (z.avail_in == 0) {
      if (pos >= m.compressed) break;  // the span is spent and the stream goes on
      uint64_t n = std::min<uint64_t>(block, m.compressed - pos);
      if (!read_archive_span(source, m.data_offset + pos, n, in)) {
        outcome = not_deflate;
        break;
      }
      pos += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(in.size());
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int r = inflate(&z, Z_NO_FLUSH);
    // Counted before the result is judged, and the limit is tested after every call, so an
    // overlong stream is dropped after at most one buffer beyond its declared size.
    yielded += out.size() - z.avail_out;
    if (yielded > m.original) {
      outcome = yields_other_size;
      break;
    }
    if (r == Z_STREAM_END) {
      ended = true;
      // pos counts the bytes handed to zlib and avail_in those it left. With 300 handed over and
      // 51 left, the stream ended at 249. An early end is reported ahead of a wrong output size.
      consumed = pos - z.avail_in;
      if (consumed != m.compressed)
        outcome = stream_ends_early;
      else
        outcome = yielded == m.original ? inflated_exactly : yields_other_size;
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      outcome = not_deflate;
      // Z_BUF_ERROR with no input left only means that zlib wants more, so the loop goes on to the
      // next block or finds the span spent.
      break;
    } else if (r == Z_BUF_ERROR && z.avail_in != 0) {
      outcome = not_deflate;
      break;
    }
  }
  inflateEnd(&z);
  return outcome;
}

}  // namespace

bool check_zip_member_data(const archive_bytes& source, const std::string& shown_name, const zip_directory& dir,
                           std::string& reason) {
  for (const zip_member& m : dir.members) {
    // Encrypted data cannot be decoded here, so such members pass without a look.
    if (m.flags & 1) continue;
    std::string lead = shown_name + ": " + member_text(m);
    bool descriptor = (m.flags & descriptor_flag) != 0;
    if (m.method == stored) {
      if (m.compressed != m.original) {
        reason = lead + " is stored, but declares " + std::to_string(m.compressed) + " bytes of data for " +
                 std::to_string(m.original);
        return false;
      }
      uint64_t at = 0;
      // Without a descriptor the sizes alone mark the end, so a signature in the data is harmless
      // and is not searched for.
      if (descriptor && find_signature(source, m, at)) {
        reason = lead + " is stored with a data descriptor and holds a zip signature " + std::to_string(at) +
                 " bytes into its data, where a streaming unpacker would take its data to end";
        return false;
      }
      continue;
    }
    if (m.method == deflated) {
      uint64_t consumed = 0, yielded = 0;
      switch (inflate_member(source, m, consumed, yielded)) {
        case inflated_exactly:
          // Moves on to the next member: continue acts on the for loop, not on the switch.
          continue;
        case stream_ends_early:
          reason = lead + ": its deflate stream ends " + std::to_string(consumed) + " bytes into its " +
                   std::to_string(m.compressed) + "; the rest is read by no unpacker";
          return false;
        case stream_runs_past:
          reason = lead + ": its deflate stream runs past its " + std::to_string(m.compressed) + " bytes";
          return false;
        case yields_other_size:
          reason = yielded > m.original
                       ? lead + " decodes to more than the " + std::to_string(m.original) + " bytes its headers declare"
                       : lead + " decodes to " + std::to_string(yielded) + " bytes where its headers declare " +
                             std::to_string(m.original);
          return false;
        case not_deflate:
          reason = lead + " is not a sound deflate stream";
          return false;
      }
    }
    // Reached only by methods other than stored and deflated, as every case above continues or
    // returns.
    if (descriptor) {
      reason = lead + " (method " + std::to_string(m.method) +
               ") has a data descriptor, so only its own decoder can tell where its data ends";
      return false;
    }
  }
  return true;
}

}  // namespace formats
