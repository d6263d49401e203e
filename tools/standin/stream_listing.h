// The second, independent reader of a zip or an .lzh: libarchive, in this
// process, reading the archive as a stream. Only the format's streaming
// reader is registered (never the seekable zip reader, which would go to
// the central directory), so even handed a file libarchive walks the
// local headers from the first byte on, as streaming unpackers do. Where
// it and our own walk see different entries, some unpacker would get
// something the scanner never saw.
#ifndef VORKELT_TOOLS_STANDIN_STREAM_LISTING_H
#define VORKELT_TOOLS_STANDIN_STREAM_LISTING_H

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

enum stream_format {
  stream_zip,  // archive_read_support_format_zip_streamable
  stream_lha,  // archive_read_support_format_lha, every header byte read as
               // ISO-8859-1 (lha:hdrcharset), so each is one character
};

enum stream_outcome {
  stream_listed,    // names holds every entry, in the order read
  stream_refused,   // libarchive could not read the archive through; why
                    // holds its complaint
  stream_not_read,  // the reading could not begin; why says why
};

// The entries' names as libarchive gives them, converted under a C.UTF-8
// locale set for the calling thread alone (the caller's is put back): a
// zip name flagged UTF-8 comes as stored, one not flagged byte for byte, an
// LHA name as the UTF-8 of its ISO-8859-1 bytes. Each entry's data is
// skipped, not decoded. Any complaint while a header is read, a warning
// included, refuses the archive, and so does an entry whose name is empty
// or cannot be converted; a warning while data is skipped does not.
// why: escaped (escape_upload_text), libarchive's text cut to 120
// characters.
//
// From the host file at host_path (opened through open_host_file, read in
// 64 KiB blocks, so memory stays flat in the upload's size):
stream_outcome list_stream_file(stream_format format, const std::string& host_path, std::vector<std::string>& names,
                                std::string& why, std::vector<int64_t>* positions = nullptr);
// From bytes in memory (an archive with some headers rewritten):
stream_outcome list_stream_bytes(stream_format format, const std::string& bytes, std::vector<std::string>& names,
                                 std::string& why, std::vector<int64_t>* positions = nullptr);
// positions, when given, receives where each entry's header begins in the
// archive, as libarchive found it: two readers that name the same entries
// may still find them in different places.

}  // namespace standin

#endif
