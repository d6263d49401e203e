// What an uploader chooses and the stand-ins must handle with care: member
// names (which of them the scanner must see) and text that reaches the log
// (comments, names), plus the one allowance for bytes after an archive's end.
#ifndef VORKELT_TOOLS_STANDIN_UPLOAD_TEXT_H
#define VORKELT_TOOLS_STANDIN_UPLOAD_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

#include "formats/upload_bytes.h"

namespace standin {

// ------------------------------------------------------------ member names
// True when name is a plain printable-ASCII DOS 8.3 name: every byte from
// 0x21 to 0x7E, and is_valid_83_name. "GAME.EXE.", "GAME.EXE ", "GAME.EXE;1",
// "GAME.EXE:ads", "GAME.EXEQ" and any non-ASCII spelling are not: other
// unpackers turn each of them into GAME.EXE.
bool is_plain_dos_name(const std::string& name);

// The last component of a member name under either separator
// ("A\B/EVIL.EXE" -> "EVIL.EXE"); the whole name when it has none.
std::string member_base_name(const std::string& name);

// True when the member must be extracted and scanned. names holds every name
// the member carries: as stored, from any Unicode path field, and as the
// real tool writes it (empty entries are ignored; no name at all means
// "scan"). A member is skipped only when every name is printable ASCII
// throughout, its last component is a plain DOS 8.3 name, and no DOS mask
// (field by field, as DOS matches; "*.*" and "*" take everything) matches that
// component.
bool member_must_be_scanned(const std::vector<std::string>& names, const std::vector<std::string>& dos_masks);

// True when some byte of name is a control character (below 0x20, or 0x7F):
// such a name can start a new line or an escape sequence wherever a tool
// prints it, and no DOS archiver ever wrote one.
bool has_control_characters(const std::string& name);

// The one reason for a member name that climbs out of its folder, in every
// format: the cause first, the name last and shortened, so a cut line
// keeps its cause. "FOO.ZIP: a member name leaves its folder: ../EVIL.EXE"
std::string leaves_folder_reason(const std::string& shown_archive, const std::string& name);

// ------------------------------------------------------------- log text
// escape_upload_text (formats/upload_bytes.h) shows uploader text in a
// report.
using formats::escape_upload_text;
// shortened_upload_text (the same header) shows it at the end of a reason.
using formats::shortened_upload_text;

// The prefix of every report line that quotes uploader text (an archive or
// member comment): no line of the screener's or an archiver's begins so.
extern const char upload_text_prefix[];  // "  > "

// Writes text as report lines, split at CR LF, CR or LF, each escaped and
// behind upload_text_prefix; an empty line of the text gives the prefix
// without its last blank ("  >"), trailing empty lines are dropped.
void report_upload_text(const std::string& text);

// Same lines, returned (for tests and for roles that assemble reports).
std::vector<std::string> upload_text_lines(const std::string& text);

// ----------------------------------------------------------- end padding
// The allowance for bytes after an archive's end (formats/upload_bytes.h).
using formats::is_transfer_padding;
using formats::transfer_padding_limit;

}  // namespace standin

#endif
