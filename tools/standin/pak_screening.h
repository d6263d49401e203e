// The checks every PAK command makes before it trusts an ARC archive: the
// header walk with the limits, the names a member carries, and nomarch's
// own test and listing held against the walk.
#ifndef VORKELT_TOOLS_STANDIN_PAK_SCREENING_H
#define VORKELT_TOOLS_STANDIN_PAK_SCREENING_H

#include <cstddef>
#include <string>
#include <vector>

#include "formats/arc_headers.h"

namespace standin {

// An .sdn upload whose content is an ARJ archive, served as ARJ.
bool is_sdn_holding_arj(const std::string& host);

// The path a member's PAK path record gives it, joined with its name.
std::string member_path_name(const formats::arc_verdict& verdict, size_t index);

// Every name a member carries: as stored, with its PAK path, and as
// nomarch writes it.
std::vector<std::string> member_names(const formats::arc_verdict& verdict, size_t index);

// Content, header walk and limits. With allow_pak_methods an archive whose
// only fault is a PAK-only method still passes, so nomarch can extract the
// members it can decode.
bool screen_arc(const std::string& host, const std::string& shown, bool allow_pak_methods,
                formats::arc_verdict& verdict, std::string& reason);

// The first member name that holds a control character, as stored or as
// nomarch reads it (it drops each byte's top bit, so 0x8A is a line feed).
bool control_character_name(const formats::arc_verdict& verdict, std::string& name);

// nomarch -t in the archive's folder, by a "./" name so neither an upload
// named "-x" reads as an option nor the report holds a host path. Writes
// nomarch's lines to the report when report is set.
bool nomarch_tests_intact(const std::string& host, bool report);

// Empty when nomarch lists the same entries as the walk; else why not.
std::string nomarch_listing_fault(const std::string& host, const formats::arc_verdict& verdict);

}  // namespace standin

#endif
