// The zip's second reading: libarchive walking its local headers as a
// stream (stream_listing.h), set against the central directory.
#ifndef VORKELT_TOOLS_STANDIN_ZIP_STREAM_LIST_H
#define VORKELT_TOOLS_STANDIN_ZIP_STREAM_LIST_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/zip_directory.h"

namespace standin {

// The names libarchive lists reading the zip at host_path as a stream.
// False with reason naming shown_name when it cannot read it through:
// "FOO.ZIP cannot be read as a stream from its local headers (libarchive:
// <its complaint>)".
// positions receives where libarchive found each entry's local header.
bool list_zip_as_stream(const std::string& host_path, const std::string& shown_name, std::vector<std::string>& listed,
                        std::vector<int64_t>& positions, std::string& reason);

// True when the listing holds exactly the members of dir, in the order of
// their local headers: as many, each found where our walk found its local
// header, and each with one of its names where the name is printable
// ASCII ("\" and "/" taken alike; libarchive prefers a Unicode Path name,
// and converts other character sets). Else false with a reason naming
// shown_name and the first difference.
bool stream_listing_agrees(const formats::zip_directory& dir, const std::vector<std::string>& listed,
                           const std::vector<int64_t>& positions, const std::string& shown_name, std::string& reason);

}  // namespace standin

#endif
