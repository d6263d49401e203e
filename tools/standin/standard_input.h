// A stand-in's standard input: the comment text, or a response line naming
// the comment file.
#ifndef VORKELT_TOOLS_STANDIN_STANDARD_INPUT_H
#define VORKELT_TOOLS_STANDIN_STANDARD_INPUT_H

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// Reads the first line of standard input (a response file): it must begin
// with prefix ('!' or '@'); the rest, with CR, LF and trailing blanks cut,
// is the DOS path returned. False with error when stdin is empty or the
// line has another shape.
bool read_response_line(char prefix, std::string& dos_path, std::string& error);

// Reads all of standard input (at most max_bytes; more is an error).
bool read_all_stdin(std::vector<unsigned char>& bytes, size_t max_bytes, std::string& error);

}  // namespace standin

#endif
