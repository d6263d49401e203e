// A second, independent reader of a zip: libarchive's bsdtar reading the
// archive through a pipe, so that it cannot seek to the central directory
// and must walk the local headers from the first byte on, as streaming
// unpackers do. Where it and our own walk see different members, some
// unpacker would get something the scanner never saw.
#ifndef VORKELT_TOOLS_STANDIN_ZIP_STREAM_LIST_H
#define VORKELT_TOOLS_STANDIN_ZIP_STREAM_LIST_H

#include <string>
#include <vector>

#include "formats/zip_directory.h"
#include "tools/standin/tool_run.h"

namespace standin {

// Runs `bsdtar -tf -` (found on PATH) with the archive at host_path fed to
// its standard input through a pipe, and returns the names it lists, its
// escapes (\\ and \ooo) undone. False with report lines already written
// (escaped) when bsdtar cannot be run or does not end with exit code 0;
// reason then says so, naming shown_name.
bool list_zip_as_stream(const std::string& host_path, const std::string& shown_name, std::vector<std::string>& listed,
                        std::string& reason);

// The same in two halves, so the reading runs beside another tool: the
// start writes nothing; the finish writes what list_zip_as_stream would
// have written, at that moment.
void start_zip_stream_listing(const std::string& host_path, tool_child_running& running);
bool finish_zip_stream_listing(tool_child_running& running, const std::string& shown_name,
                               std::vector<std::string>& listed, std::string& reason);

// Undoes bsdtar's escapes in one listed name ("A\\B" -> "A\B", "\201X" ->
// byte 0x81 then "X").
std::string unescape_stream_name(const std::string& listed);

// True when the listing holds exactly the members of dir, in the order of
// their local headers: as many, and each with one of its names where the
// name is printable ASCII ("\" and "/" taken alike; libarchive prefers a
// Unicode Path name, and converts other character sets). Else false with a
// reason naming shown_name and the first difference.
bool stream_listing_agrees(const formats::zip_directory& dir, const std::vector<std::string>& listed,
                           const std::string& shown_name, std::string& reason);

}  // namespace standin

#endif
