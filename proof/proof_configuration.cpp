/*
 * Builds the slot table that the proof runs share and turns such a table into the text of a
 * configuration file.
 */
#include "proof/proof_configuration.h"

std::map<int, std::string> proof_configuration(const std::string& destination) {
  return {{0, "C:\\UPLOAD"},
          {1, "WORK"},
          {2, "SPARES"},
          {3, "T:\\SCAN.EXE"},
          {4, "T:\\PKUNZIP.EXE"},
          {5, " *.com *.exe *.ovr"},
          {6, " /NOMEM"},
          {7, "T:\\LHA.EXE"},
          {8, "T:\\PAK.EXE"},
          {9, " e"},
          {10, "T:\\ARJ.EXE"},
          {11, "C:\\BBS\\VORKELT.LOG"},
          {12, "T:\\PKZIP.EXE"},
          {13, destination},
          {14, "C:\\BBS\\COMMENT.TXT"}};
}

std::string configuration_text(const std::map<int, std::string>& values) {
  std::string cfg;
  // The text carries no slot numbers, so position alone identifies a slot; slot 15, absent from
  // proof_configuration, still gets its empty line.
  for (int slot = 0; slot < 16; ++slot) {
    auto it = values.find(slot);
    if (it != values.end() && !it->second.empty()) cfg += it->second + ";";
    cfg += "\r\n";
  }
  return cfg;
}
