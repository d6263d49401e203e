// How bytes that someone else chose (an upload's name, a member's, what a
// tool says of them) are written where the operator reads them: the
// console, the log, the test report. Printable ASCII (0x20 to 0x7E) stands
// as itself, every other byte as \xNN in upper-case hex. So no such byte can
// end a line, end a DOS text file (Ctrl-Z), or reach a terminal as a control
// sequence: not a C0 control, not DEL, not a C1 control whether the terminal
// reads it as one 8-bit byte or as UTF-8 (C2 9B is the one-character CSI).
// A backslash stands as itself: no DOS name holds one, and member names have
// always been shown so.
//
// The byte rule is inline, with nothing else of the layer under it, so that
// the archive formats (formats/upload_bytes.h) show uploader bytes by this
// very rule without linking the layer; there is no second copy of it.
#ifndef VORKELT_PLATFORM_SHOWN_TEXT_H
#define VORKELT_PLATFORM_SHOWN_TEXT_H

#include <string>

#include "platform/short_string.h"

// The longest shown form of one byte: "\xNN".
constexpr int most_shown_byte_length = 4;

// The shown form of c into out (not terminated): its length, 1 or 4.
inline int shown_byte(unsigned char c, char* out) {
  if (c >= 0x20 && c < 0x7F) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  const char hex[] = "0123456789ABCDEF";
  out[0] = '\\';
  out[1] = 'x';
  out[2] = hex[c >> 4];
  out[3] = hex[c & 0x0F];
  return most_shown_byte_length;
}

// The shown form of bytes, unbounded: for the layer's own texts, the
// archive formats and the stand-ins, which build theirs in std::string.
inline std::string shown_bytes(const std::string& bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  char one[most_shown_byte_length];
  for (unsigned char c : bytes) shown.append(one, static_cast<size_t>(shown_byte(c, one)));
  return shown;
}

// The shown form of the length bytes of text into shown. A 12-character
// name grows to 48 at most; at the bound of 255 the shown form ends with the
// last byte whose whole form fits, never inside a \xNN.
void show_text(const char* text, int length, short_string<255>& shown);

// A file name as DOS shows it, its letters a to z in upper case, in the
// shown form above: the one spelling of an upload's name (and of every name
// made from it) in the screener's console and log lines. The file itself
// keeps its bytes; only the line changes. Bound as show_text.
void show_name(const char* name, int length, short_string<255>& shown);

template <int N>
void show_text(const short_string<N>& text, short_string<255>& shown) {
  show_text(text.text, text.length, shown);
}

template <int N>
void show_name(const short_string<N>& name, short_string<255>& shown) {
  show_name(name.text, name.length, shown);
}

#endif
