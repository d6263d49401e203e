/*
 * Stages each non-empty text in a numbered subfolder of one private folder. place_extracted_files
 * then moves the files into the work directory under free names. The subfolder number alone ties a
 * placed file back to its text and label.
 */
#include "tools/standin/uploader_text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_path.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/whole_files.h"
#include "tools/standin/work_placement.h"
#include "tools/standin/work_sanitiser.h"

namespace standin {

namespace {

constexpr char text_file_name[] = "UPTEXT.TXT";

}  // namespace

bool place_uploader_texts(const std::vector<uploader_text>& texts, const std::string& work_host,
                          const std::string& role_prefix, int& placed, std::string& error) {
  placed = 0;
  // Maps subfolder number to text index: for texts "", "x", "", "y" it is {1, 3}, so folder 000001
  // holds "y".
  std::vector<size_t> written;
  for (size_t i = 0; i < texts.size(); ++i)
    if (!texts[i].bytes.empty()) written.push_back(i);
  if (written.empty()) return true;
  std::string folder;
  if (!make_private_folder(work_host, folder, error)) return false;
  // One folder each, so every text keeps the one name and the placing
  // gives each a free one of its own, in order.
  bool ok = true;
  for (size_t n = 0; n < written.size() && ok; ++n) {
    char sub[32];
    // Files are placed in name order; unpadded, 10 would sort before 2.
    std::snprintf(sub, sizeof sub, "%06zu", n);
    std::string dir = folder + "/" + sub;
    if (mkdir(dir.c_str(), 0700) != 0) {
      error = "the uploader's text cannot be written in the work directory: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
    const std::string& bytes = texts[written[n]].bytes;
    ok = write_whole_file(dir + "/" + text_file_name, std::vector<unsigned char>(bytes.begin(), bytes.end()), error);
  }
  std::vector<placed_file> files;
  if (ok) {
    ok = place_extracted_files(folder, work_host, files, error);
  } else {
    // Kept apart so a failed cleanup cannot overwrite the error being returned.
    std::string ignored;
    remove_host_tree(folder, ignored);
  }
  // Also runs after a failed placing, so files already moved are still reported and counted.
  for (const placed_file& f : files) {
    // Parsing stops at the slash: "000001/UPTEXT.TXT" gives 1.
    size_t n = static_cast<size_t>(std::strtoull(f.written_path.c_str(), nullptr, 10));
    if (n >= written.size()) continue;
    const uploader_text& t = texts[written[n]];
    report_line(role_prefix + t.label + " (" + std::to_string(t.bytes.size()) + " bytes) is scanned as " + f.work_name);
    ++placed;
  }
  return ok;
}

}  // namespace standin
