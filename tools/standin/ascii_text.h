// ASCII case for names and commands: the stand-ins compare and build DOS
// names, whose case is ASCII only; and the tail test the tools' lines need.
#ifndef VORKELT_TOOLS_STANDIN_ASCII_TEXT_H
#define VORKELT_TOOLS_STANDIN_ASCII_TEXT_H

#include <string>

namespace standin {

std::string to_lower_ascii(const std::string& text);
std::string to_upper_ascii(const std::string& text);
bool equals_ignore_case(const std::string& a, const std::string& b);
// True when text ends with tail, byte for byte.
bool ends_with(const std::string& text, const std::string& tail);

}  // namespace standin

#endif
