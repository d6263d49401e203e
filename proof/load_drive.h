// The drive of the load tests: the built screener on a scratch drive C:
// with the real stand-ins (drive T: is build/bin/tools), the real command
// interpreter stand-in and ClamAV with a database that knows EICAR, so a
// run screens real archives end to end.
#ifndef VORKELT_PROOF_LOAD_DRIVE_H
#define VORKELT_PROOF_LOAD_DRIVE_H

#include <cstdint>
#include <string>
#include <vector>

#include "proof/proof_drive.h"  // count_occurrences

struct load_drive {
  std::string base;    // scratch folder holding everything below
  std::string c;       // host folder of C:
  std::string upload;  // C:\UPLOAD, the target directory
  std::string d;       // host folder of D: (empty when D: is not mapped)
  std::string clamdb;  // ClamAV database folder
  std::string destination_dos = "C:\\FILES";
};

// The comment file's text; archives made with it as their comment come out
// of the re-comment byte for byte as they went in.
extern const char load_comment[];

// Makes C:\BBS (configuration, comment file), C:\UPLOAD and C:\FILES.
load_drive make_load_drive(const std::string& tag);
// Maps D: onto host_dir, makes D:\FILES the destination.
void use_destination_drive(load_drive& drive, const std::string& host_dir);
// Writes C:\BBS\VORKELT.CFG for the drive's current settings.
void write_load_configuration(const load_drive& drive);
void remove_load_drive(const load_drive& drive);

struct timed_line {
  std::string text;
  double seconds = 0;  // since the screener was started
};

struct screener_outcome {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out;     // the console, as the screener wrote it
  std::vector<timed_line> lines;
  double seconds = 0;  // the whole run
};

// Runs build/bin/vorkelt in C:\BBS (no terminal, stdin from the null
// device) and records when each console line arrived. without_leak_check
// spares a sanitizer build the leak scan at the end of each of the many
// processes a long run starts (their own tests check them for leaks).
screener_outcome run_load_screener(const load_drive& drive, int timeout_seconds = 120, bool without_leak_check = false);

// Regular files directly in a folder, sorted.
std::vector<std::string> files_in(const std::string& folder);

#endif
