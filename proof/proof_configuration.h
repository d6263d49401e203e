// The configuration of every proof run and of the benchmark: the real
// stand-ins on T:, the target C:\UPLOAD, the log and the comment file in
// C:\BBS. Kept free of the test support, so the benchmark builds it too.
#ifndef VORKELT_PROOF_PROOF_CONFIGURATION_H
#define VORKELT_PROOF_PROOF_CONFIGURATION_H

#include <map>
#include <string>

// Slots 0 to 14, the destination directory in slot 13.
std::map<int, std::string> proof_configuration(const std::string& destination);

// VORKELT.CFG for values: sixteen lines in CR LF, each slot's value and ';'
// (an empty or missing slot an empty line).
std::string configuration_text(const std::map<int, std::string>& values);

#endif
