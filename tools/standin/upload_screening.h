// The one screening sequence every role's upload goes through before a tool
// sees it: the limits and the content kind before the format's walk, then
// what the walk found, judged by the same rules in the same order whatever
// the format. Each walker's result becomes a walked_upload here, side by
// side, so a rule reads the same facts from every format.
#ifndef VORKELT_TOOLS_STANDIN_UPLOAD_SCREENING_H
#define VORKELT_TOOLS_STANDIN_UPLOAD_SCREENING_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/arc_headers.h"
#include "formats/arj_headers.h"
#include "formats/lha_headers.h"
#include "formats/zip_directory.h"
#include "tools/standin/archive_kind.h"
#include "tools/standin/standin_settings.h"

namespace standin {

// What one walk of an upload found, in the terms the rules judge.
struct walked_upload {
  // The walk's own reason line, naming the archive; empty when it accounted
  // for every byte.
  std::string walk_fault;
  // The content check's reason when the format lets the walk speak first
  // (a zip's self-extractor stub hides the signature); empty otherwise.
  std::string content_fault;
  // True when members and total_original are what the archive declares
  // even if the walk did not complete: a zip's central directory declares
  // them before any member is read; the other formats only sum what a
  // whole walk passed.
  bool declared_whole = false;
  uint64_t members = 0;
  uint64_t total_original = 0;
  uint64_t archive_size = 0;
  // Every name each member carries, in member order (stored, header,
  // Unicode path, path record joined, ...); a field a member leaves out
  // is no name of it.
  std::vector<std::string> names;
  bool has_link = false;
  std::string first_link;  // the first symbolic link's name
  bool any_encrypted = false;
  // Whether links, empty names and names that climb out refuse the archive
  // at every command, extraction included.
  bool names_refuse_extraction = true;
};

// Reads the limits and checks the content kind; false with reason when
// either fails.
bool begin_screening(const std::string& host, archive_kind kind, const std::string& shown, standin_limits& limits,
                     std::string& reason);

// As begin_screening, but a content of another kind is only kept in
// content_fault for the walk's verdict to come first; an empty or
// unreadable file still fails here.
bool begin_screening_walk_first(const std::string& host, archive_kind kind, const std::string& shown,
                                standin_limits& limits, std::string& content_fault, std::string& reason);

// The rules in their one order: the limits on what is declared, the walk's
// verdict, the content kind kept for after it, symbolic links, empty
// names, names that leave their folder, encryption. True when all pass;
// else false and the first rule's reason.
bool finish_screening(const walked_upload& walked, const standin_limits& limits, const std::string& shown,
                      std::string& reason);

// Each format's walk as a walked_upload.
walked_upload walked_zip(const formats::zip_directory& dir, bool whole, const std::string& walk_reason,
                         const std::string& content_fault, bool names_refuse_extraction);
walked_upload walked_arj(const formats::arj_walk& walk, bool whole, const std::string& walk_reason,
                         uint64_t archive_size);
walked_upload walked_lzh(const formats::lha_verdict& verdict, uint64_t archive_size, const std::string& shown);
// With allow_pak_methods a walk whose only fault is a PAK-only method
// counts as whole, so nomarch can extract the members it can decode.
walked_upload walked_arc(const formats::arc_verdict& verdict, uint64_t archive_size, const std::string& shown,
                         bool allow_pak_methods);

}  // namespace standin

#endif
