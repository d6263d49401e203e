// DOS name rules, with no file system: pure functions, table-tested.
#ifndef VORKELT_PLATFORM_DOS_NAME_H
#define VORKELT_PLATFORM_DOS_NAME_H

// True when c may stand in a path component. A blank, a control character
// (below 32, and 127) or one of " * + , ; < = > ? [ ] | may not: DOS names
// cannot hold them, and on a command line they would change what a command
// does. The separators \ and / and the colon are illegal too: the path
// parser splits on them, so a host name holding one has no DOS spelling.
bool is_legal_name_char(unsigned char c);

// True when name (a single component, no separators) holds only legal
// characters and is not empty. Wildcards * and ? are illegal here.
bool is_legal_component(const char* name, int length);

// The length of name after its trailing dots and blanks are dropped, as DOS
// ignores them. "." and ".." are returned whole.
int trimmed_component_length(const char* name, int length);

// True when name is a valid 8.3 name: a base of 1 to 8 legal characters, at
// most one dot, and then 1 to 3 legal characters; no leading dot, no empty
// extension ("FOO."). Case does not matter.
bool is_valid_83_name(const char* name, int length);

// True when name (a single component) opens a DOS device whatever its
// extension: CON, PRN, AUX, NUL, CLOCK$, COM1 to COM4 and LPT1 to LPT3, in
// any case ("nul.arj", "Con.Zip"). No DOS program can read a file of such a
// name: the open reaches the device.
bool is_device_name(const char* name, int length);

// DOS wildcard match of an 8.3 name against an 8.3 template, field by field
// in the blank-padded 8+3 form, case-insensitively (ASCII): "*" fills the
// rest of its field and what follows it in the field is ignored, "?" matches
// any character including padding, "*.*" matches a name without extension,
// a template without a dot has an empty extension field ("*" then matches
// only names without extension, like DOS). Not fnmatch.
bool wildcard_match(const char* pattern, int pattern_length, const char* name, int name_length);

// True when text holds "*" or "?".
bool has_wildcards(const char* text, int length);

#endif
