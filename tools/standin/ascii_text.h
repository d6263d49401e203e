// ASCII case for names and commands: the stand-ins compare and build DOS
// names, whose case is ASCII only.
#ifndef VORKELT_TOOLS_STANDIN_ASCII_TEXT_H
#define VORKELT_TOOLS_STANDIN_ASCII_TEXT_H

#include <string>

namespace standin {

std::string to_lower_ascii(const std::string& text);
std::string to_upper_ascii(const std::string& text);
bool equals_ignore_case(const std::string& a, const std::string& b);

}  // namespace standin

#endif
