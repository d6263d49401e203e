// The archive walkers of formats/ on host files, each opened through the
// layer's open_host_file (close-on-exec, never descriptors 0 to 2).
#ifndef VORKELT_TOOLS_STANDIN_ARCHIVE_FILES_H
#define VORKELT_TOOLS_STANDIN_ARCHIVE_FILES_H

#include <string>
#include <vector>

#include "formats/arc_headers.h"
#include "formats/archive_bytes.h"
#include "formats/zip_directory.h"

// Opens a host file for reading (links not followed); false with error set
// ("open(<path>): ..." or "<path>: not a regular file").
bool open_archive_bytes(const std::string& host_path, formats::archive_bytes& bytes, std::string& error);
void close_archive_bytes(formats::archive_bytes& bytes);

// formats::read_zip_directory on the file at host_path; false with
// "<shown_name> cannot be read: <cause>" when it cannot be opened.
bool read_zip_directory(const std::string& host_path, const std::string& shown_name, formats::zip_directory& dir,
                        std::string& reason);

// formats::write_zip_subset from the archive at host_path into out_path,
// created new (0600, links not followed); false with error when either
// cannot be opened, read or written.
// REQUIRES: dir was read from host_path; every index < dir.members.size().
bool write_zip_subset(const std::string& host_path, const formats::zip_directory& dir,
                      const std::vector<size_t>& chosen, const std::string& out_path, std::string& error);

// Rewrites the trailer of the ARC/PAK archive at host_path in place: cuts
// the file after its end marker and appends formats::build_pak_trailer.
// The archive must walk intact first. False with error naming the file and
// the cause.
bool write_pak_comment(const std::string& host_path, const std::string& comment, std::string& error);

#endif
