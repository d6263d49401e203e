// What the fault and load drives share: a scratch drive C: with BBS (the
// comment file), UPLOAD, FILES and TOOLS (the command interpreter stand-in
// as COMMAND.COM), a ClamAV database that knows EICAR, and the environment
// that runs the built screener on it with the real stand-ins on T:.
#ifndef VORKELT_PROOF_PROOF_DRIVE_H
#define VORKELT_PROOF_PROOF_DRIVE_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct proof_drive {
  std::string base;                // scratch folder holding everything below
  std::string c;                   // host folder of C:
  std::string bbs;                 // C:\BBS, the start directory
  std::string upload;              // C:\UPLOAD, the target directory
  std::string files;               // C:\FILES
  std::string tools;               // C:\TOOLS
  std::string clamdb;              // ClamAV database folder
  bool command_installed = false;  // COMMAND.COM copied from a program that exists
};

// A scratch folder /tmp/vorkelt-test-<tag>-XXXXXX laid out as above; the
// comment file holds comment. The configuration is the caller's.
proof_drive make_proof_drive(const std::string& tag, const char* comment);

// Copies a program into place, executable; false when from is missing or
// empty.
bool copy_program(const std::string& from, const std::string& to);

// The VORKELT_DRIVES text for letter -> host folder.
std::string drive_list(const std::map<std::string, std::string>& drives);

// The environment changes that run the screener on the drive: the drives,
// the ClamAV database without a daemon, COMMAND.COM as the interpreter.
std::vector<std::string> screener_environment(const std::string& drives, const std::string& clamdb);

// How often what occurs in text, without overlaps.
size_t count_occurrences(const std::string& text, const std::string& what);

#endif
