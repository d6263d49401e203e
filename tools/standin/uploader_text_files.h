// Uploader text that no unpacker writes as a file of its own: an archive's
// comment, member comments, extra fields of kinds nobody reads, PAK's
// remark records. Its bytes go out with the published archive, and an
// unpacker that looks for its own signature anywhere in a file (arj finds
// an ARJ archive inside a zip's comment) would find whatever they hold, so
// SCAN sees each as a file of its own in the work directory, whatever the
// masks say.
#ifndef VORKELT_TOOLS_STANDIN_UPLOADER_TEXT_FILES_H
#define VORKELT_TOOLS_STANDIN_UPLOADER_TEXT_FILES_H

#include <string>
#include <vector>

namespace standin {

struct uploader_text {
  std::string label;  // what it is, for the report: "the comment of member A.EXE"
  std::string bytes;
};

// Writes each non-empty text as a file into work_host under a free 8.3 name
// ("UPTEXT.TXT", "UPTEXT~1.TXT", ...), with a report line each: "<prefix>
// <label> (N bytes) is scanned as <name>". placed counts them. False with
// error when one cannot be written.
bool place_uploader_texts(const std::vector<uploader_text>& texts, const std::string& work_host,
                          const std::string& role_prefix, int& placed, std::string& error);

}  // namespace standin

#endif
