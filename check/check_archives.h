// Small archives of every type the screener serves, with stored
// (uncompressed) members (formats/test_archives.h), so the self-check needs
// no archiver of its own to make its known-good and known-bad samples.
#ifndef VORKELT_CHECK_CHECK_ARCHIVES_H
#define VORKELT_CHECK_CHECK_ARCHIVES_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/test_archives.h"

using formats::archive_member;
using formats::made_archive;

made_archive make_zip_archive(const std::vector<archive_member>& members);
made_archive make_lzh_archive(const std::vector<archive_member>& members);  // -lh0-, level 1
made_archive make_arc_archive(const std::vector<archive_member>& members);  // method 2
made_archive make_arj_archive(const std::vector<archive_member>& members);  // method 0

// The archive cut in the middle of its first member's data.
std::string damaged_copy(const made_archive& archive);

// The archive comment of a zip (its end record) or of an ARJ archive (its
// main header), read by the screener's own walks (formats/), so the check
// reads a re-commented sample as the stand-ins do; false when the walk
// refuses the bytes.
bool read_zip_comment(const std::string& bytes, std::string& comment);
bool read_arj_comment(const std::string& bytes, std::string& comment);

// The EICAR anti-virus test file (68 bytes), joined from two halves at run
// time so that no file of ours carries it whole.
std::string eicar_test_text();

// Member names that the configured extraction masks pick: one per mask,
// its wildcards filled in ("*.com" gives CHECK.COM, "???.EX?" XXX.EXX),
// duplicates and masks that make no 8.3 name dropped.
std::vector<std::string> names_for_masks(const std::string& extract_masks);

#endif
