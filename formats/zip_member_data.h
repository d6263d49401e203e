// Whether each member's data is read, byte for byte, by whoever unpacks
// the zip. The directory walk places every byte inside some member's
// declared span; this looks inside the spans. A deflate stream that ends
// before its declared compressed size leaves bytes no unzip ever reads,
// where a second member a streaming unpacker finds, or a whole archive of
// another kind that its unpacker finds by its signature, would be scanned
// by nobody. A stored member with a data descriptor has no stream end at
// all: a streaming unpacker takes the first descriptor signature in its
// data for its end.
#ifndef VORKELT_FORMATS_ZIP_MEMBER_DATA_H
#define VORKELT_FORMATS_ZIP_MEMBER_DATA_H

#include <string>

#include "formats/archive_bytes.h"
#include "formats/zip_directory.h"

namespace formats {

// True when every member's data is consumed exactly: a stored member's
// sizes agree, and with a data descriptor its data holds no zip signature
// (local, central, descriptor, end record); a deflated member's stream
// ends exactly at its declared compressed size and yields exactly its
// declared original size (decoding stops as soon as it yields more); any
// other method with a data descriptor is refused, since only its decoder
// can tell where it ends. Encrypted members are left to the caller. Else
// false with a reason that names shown_name and the member (escaped).
// REQUIRES: dir was read from source, its walk complete.
bool check_zip_member_data(const archive_bytes& source, const std::string& shown_name, const zip_directory& dir,
                           std::string& reason);

}  // namespace formats

#endif
