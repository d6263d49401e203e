// Which zip members an extraction hands to the scanner, and how they are
// split into unzip runs so that no two of one run meet on one path (the
// same name stored twice, A/X.EXE beside X.EXE once flattened, a file where
// another member needs a folder). No file system here.
#ifndef VORKELT_TOOLS_STANDIN_ZIP_SELECTION_H
#define VORKELT_TOOLS_STANDIN_ZIP_SELECTION_H

#include <string>
#include <vector>

#include "formats/zip_directory.h"

namespace standin {

// Indexes (into dir.members, in central order) of the members that must be
// extracted and scanned: every member but folders and links for which
// member_must_be_scanned holds over every name it carries.
std::vector<size_t> select_zip_members(const formats::zip_directory& dir, const std::vector<std::string>& dos_masks);

// The path unzip writes a plain name under, as a comparison key: lower
// case, "\" read as "/", empty, "." and ".." components dropped (unzip
// strips "../" and a leading "/"). Empty when the name is not printable
// ASCII throughout, where unzip's character set conversions make the
// written name unpredictable.
std::string zip_path_key(const std::string& name);

// The selected members in rounds, in order: within a round no member's
// key (under any of its names) equals another's or is a folder of another's.
// A member with an unpredictable name has a round of its own. Every
// selected member is in exactly one round.
std::vector<std::vector<size_t>> plan_zip_rounds(const formats::zip_directory& dir,
                                                 const std::vector<size_t>& selected);

}  // namespace standin

#endif
