// Extraction without loss: a tool writes into a private folder of its own,
// and every file it wrote then lands in the work directory under a name of
// its own. Flattening members into one folder would otherwise let a later
// member (B/EVIL.EXE, a second EVIL.EXE, a case twin evil.exe) replace an
// earlier one before the scanner sees it.
#ifndef VORKELT_TOOLS_STANDIN_WORK_PLACEMENT_H
#define VORKELT_TOOLS_STANDIN_WORK_PLACEMENT_H

#include <string>
#include <vector>

namespace standin {

// Makes a fresh private folder inside the work directory: mode 0700, a
// hidden name (".vorkelt-XXXXXX") that the DOS search never lists. False
// with error when it cannot be made.
bool make_private_folder(const std::string& work_host, std::string& private_host, std::string& error);

struct placed_file {
  std::string written_path;  // where the tool wrote it, relative to the private folder
  std::string work_name;     // its 8.3 name in the work directory
};

// Moves every regular file with one link found anywhere under private_host
// (in name order, folders depth first) into work_host: under its own name
// upper-cased when that is a valid 8.3 name no file in the work directory
// has (compared without case), else under a free derived one ("EVIL~1.EXE").
// Nothing is ever replaced: each move is a rename that fails on a taken
// name, and then the next free name is tried. Links, devices, fifos and
// files with a second link are dropped. The private folder is removed
// afterwards. False with error when a file cannot be moved or the folder
// cannot be removed; what was placed so far stays in placed.
bool place_extracted_files(const std::string& private_host, const std::string& work_host,
                           std::vector<placed_file>& placed, std::string& error);

}  // namespace standin

#endif
