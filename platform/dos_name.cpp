/*
 * Judges single path components: whether one is legal, is a valid 8.3 name, names a device or fits
 * a wildcard template. Nothing here keeps state, and names come with a length, so a caller can
 * pass a slice of a longer path. The legality checks all rest on one character test, while
 * matching spreads template and name into the same eleven cells and compares them cell by cell.
 */
#include "platform/dos_name.h"

namespace {

bool is_forbidden_punctuation(unsigned char c) {
  switch (c) {
    case ' ':
    case '"':
    case '*':
    case '+':
    case ',':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case ']':
    case '|':
    // A separator or a colon inside a component cannot come from the path
    // parser; a host name holding one has no DOS spelling at all.
    case ':':
    case '\\':
    case '/':
      return true;
    default:
      return false;
  }
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

const char device_names[][7] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1",
                                "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};

// The dot is legal in a component but separates the fields here, so a second one fails: "A.B.C" is
// a legal component, not an 8.3 name.
bool is_83_char(unsigned char c) { return c != '.' && is_legal_name_char(c); }

// The blank-padded 8+3 form of a name or a template. In a template "*"
// turns the rest of its field into "?" and ends the field.
void expand_83(const char* text, int length, char form[11]) {
  for (int i = 0; i < 11; ++i) form[i] = ' ';
  int i = 0;
  int field_start = 0;
  int field_size = 8;
  int filled = 0;
  while (i < length && text[i] != '.') {
    if (text[i] == '*') {
      for (int k = filled; k < field_size; ++k) form[field_start + k] = '?';
      filled = field_size;
      while (i < length && text[i] != '.') ++i;
      break;
    }
    // Characters beyond the field are dropped, so a template's "LONGFILENAME" counts as
    // "LONGFILE".
    if (filled < field_size) form[field_start + filled++] = text[i];
    ++i;
  }
  if (i >= length) return;  // no dot: the extension stays blank
  ++i;
  field_start = 8;
  field_size = 3;
  filled = 0;
  while (i < length && text[i] != '.') {
    if (text[i] == '*') {
      for (int k = filled; k < field_size; ++k) form[field_start + k] = '?';
      return;
    }
    if (filled < field_size) form[field_start + filled++] = text[i];
    ++i;
  }
}

}  // namespace

bool is_legal_name_char(unsigned char c) {
  // The unsigned parameter keeps bytes from 128 up from turning negative and failing as control
  // characters.
  if (c < 32 || c == 127) return false;
  return !is_forbidden_punctuation(c);
}

bool is_legal_component(const char* name, int length) {
  if (length <= 0) return false;
  for (int i = 0; i < length; ++i)
    if (!is_legal_name_char(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

int trimmed_component_length(const char* name, int length) {
  // Without this exception both would be trimmed to nothing, as "..." is.
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return length;
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  return length;
}

bool is_valid_83_name(const char* name, int length) {
  int i = 0;
  while (i < length && name[i] != '.') {
    if (!is_83_char(static_cast<unsigned char>(name[i]))) return false;
    ++i;
  }
  int base = i;
  // An empty base rejects ".", ".." and names such as ".profile".
  if (base < 1 || base > 8) return false;
  if (i == length) return true;
  ++i;  // the dot
  int extension = length - i;
  if (extension < 1 || extension > 3) return false;
  for (; i < length; ++i)
    if (!is_83_char(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool is_device_name(const char* name, int length) {
  // Only the part before the first dot counts, so "con.txt" is a device name too.
  int base = 0;
  while (base < length && name[base] != '.') ++base;
  for (const char* device : device_names) {
    int i = 0;
    while (i < base && device[i] != '\0' && ascii_upper(name[i]) == device[i]) ++i;
    // Both must end together: neither "COM" nor "COM10" is taken for "COM1".
    if (i == base && device[i] == '\0') return true;
  }
  return false;
}

bool wildcard_match(const char* pattern, int pattern_length, const char* name, int name_length) {
  char want[11];
  char have[11];
  expand_83(pattern, pattern_length, want);
  // A "*" or "?" in the name would expand as well; find_first rules that out by checking
  // is_valid_83_name first.
  expand_83(name, name_length, have);
  for (int i = 0; i < 11; ++i) {
    // This also accepts a blank cell, so "A?.TXT" matches "A.TXT".
    if (want[i] == '?') continue;
    if (ascii_upper(want[i]) != ascii_upper(have[i])) return false;
  }
  return true;
}

bool has_wildcards(const char* text, int length) {
  for (int i = 0; i < length; ++i)
    if (text[i] == '*' || text[i] == '?') return true;
  return false;
}
