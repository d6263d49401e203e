// The content check: what kind of archive a file holds, judged by its first
// bytes, whatever its name says.
#ifndef VORKELT_TOOLS_STANDIN_ARCHIVE_KIND_H
#define VORKELT_TOOLS_STANDIN_ARCHIVE_KIND_H

#include <cstddef>
#include <string>

namespace standin {

enum archive_kind { kind_unknown, kind_zip, kind_lzh, kind_arc, kind_arj };

// Kind of an archive judged by its first bytes: zip "PK\3\4" (or "PK\5\6"
// for an empty one), ARJ 60 EA, LZH "-l??-" at offset 2, ARC/PAK 1A then a
// method byte 0..20 (1A 00 alone is an empty ARC).
archive_kind sniff_archive_kind(const unsigned char* head, size_t length);

// Reads the file's head and tells its kind; false with error when unreadable.
bool sniff_archive_file(const std::string& host_path, archive_kind& kind, std::string& error);

// True when the file is an ordinary file with content, whose kind can be
// judged; else false and a reason: "FOO.ZIP is empty", "FOO.ZIP is not an
// ordinary file", "FOO.ZIP cannot be read: <cause>".
bool check_ordinary_content(const std::string& host_path, const std::string& shown_name, std::string& reason);

// True when the file's content is of the expected kind; else false and a
// reason such as "FOO.ZIP is not a zip archive (its content is an ARJ
// archive)" or "FOO.ZIP is empty".
bool check_content_kind(const std::string& host_path, archive_kind expected, const std::string& shown_name,
                        std::string& reason);

const char* archive_kind_name(archive_kind kind);  // "zip", "LZH", "ARC", "ARJ", "unknown"

}  // namespace standin

#endif
