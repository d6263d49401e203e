// Byte-level rules for what an uploader chooses: how it may be shown in a
// report, and the one allowance for bytes after an archive's end.
#ifndef VORKELT_FORMATS_UPLOAD_BYTES_H
#define VORKELT_FORMATS_UPLOAD_BYTES_H

#include <cstddef>
#include <string>

namespace formats {

// Uploader text as it may stand in a report: printable ASCII (0x20 to 0x7E)
// kept, every other byte as \xNN. So no byte of it can end a line, end the
// report (Ctrl-Z) or reach a terminal as a control sequence. The rule is the
// layer's (platform/shown_text.h), the one the screener shows names by.
std::string escape_upload_text(const std::string& text);

// Uploader text inside a reason line, after its cause: escaped, and when
// that is longer than shortened_text_limit characters, the escaped form's
// first ones (never half of a \xNN) and "...(escaped, cut to N
// characters)". A log line keeps 255 characters, and a reason that names a
// member must still say why it holds the archive; reasons lead with the
// cause and end with the name, so only the name is ever cut.
constexpr size_t shortened_text_limit = 64;
std::string shortened_upload_text(const std::string& text);

// File transfers pad the last block: XMODEM with 0x1A, others with 0x00.
// True when the n bytes after an archive's end are such padding: fewer than
// transfer_padding_limit bytes, each 0x1A or 0x00 (n == 0 included).
constexpr size_t transfer_padding_limit = 1024;
bool is_transfer_padding(const unsigned char* bytes, size_t n);

}  // namespace formats

#endif
