// DOS masks and member names as the stand-ins hand them to the Linux tools:
// no mask may become an option, each tool gets the form it matches as DOS
// would, and a name that could climb out of its folder is told apart.
#ifndef VORKELT_TOOLS_STANDIN_DOS_MASKS_H
#define VORKELT_TOOLS_STANDIN_DOS_MASKS_H

#include <string>
#include <vector>

namespace standin {

// A mask may never begin with "-" (it would become an option of the tool)
// nor be empty; false with error otherwise.
bool check_mask(const std::string& dos_mask, std::string& error);

// check_mask on each, stopping at the first refused.
bool check_masks(const std::vector<std::string>& dos_masks, std::string& error);

// "*.*" -> "*" (DOS *.* also matches names without extension; host globs
// would need the dot); every other mask unchanged, '[' escaped as "[[]".
// For unzip -C, which matches case-insensitively itself.
std::string mask_for_unzip(const std::string& dos_mask);

// Case-insensitive bracket form for tools whose masks are case-sensitive:
// "*.com" -> "*.[cC][oO][mM]", "*.*" -> "*".
std::string mask_bracket_form(const std::string& dos_mask);

// Lower case, "*.*" -> "*" (nomarch lowercases the names it writes).
std::string mask_lower(const std::string& dos_mask);

// True when a member name could leave the folder it is extracted into:
// empty, or by the traversal rule every format shares
// (formats::is_traversal_name: absolute, "C:x", a "..", "..." or ".. "
// component under either separator).
bool member_name_leaves_folder(const std::string& name);

}  // namespace standin

#endif
