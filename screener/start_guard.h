// What the screener must be able to trust before it reads or writes
// anything in its start directory.
//
// The screener does what its configuration and the state files in its
// start directory tell it, often as root from cron: a run lock, the record
// of the directories a stopped run made (cleaned away without a question),
// the record of a pinned upload's private folder (emptied and moved out of
// by the recovery), the held uploads. Whoever can write one of those files,
// or put another in its place, can have the screener act for them: a
// planted VORKELT.PIN has the recovery, as root, delete the hidden files of
// any root-owned 0700 folder and move its other files out. So, as sshd's
// strict modes and sudo do, the screener refuses to run unless the start
// directory and those files can be changed by nobody but root and the user
// it runs as, and no folder above the start directory lets anyone else
// rename it away. The refusal is an orderly stop, before the run lock.
//
// The rules, on the real host path (platform/path_writers.h):
// - the start directory, the configuration and each state file there
//   (those that exist) are owned by root or by the user the screener runs
//   as, and neither their group, nor everyone, nor a user or group named by
//   an ACL may write them; the sticky bit does not help the start directory
//   itself, where anyone could then still make a file under a missing
//   state file's name;
// - the run's temporary files there (the comment and response files, the
//   SCAN database answer) are owned by root or that user: they are made
//   with the run's umask, and a loose one must not shut the screener out
//   after its own stop;
// - each folder above the start directory, up to "/", is owned by root or
//   that user, and may be writable by others only with the sticky bit
//   (/tmp): then only an entry's owner, the folder's owner or root may
//   rename or remove it, and both are already trusted.
#ifndef VORKELT_SCREENER_START_GUARD_H
#define VORKELT_SCREENER_START_GUARD_H

#include "platform/path_writers.h"
#include "platform/short_string.h"

enum place_exposure {
  place_trusted = 0,
  place_written_by_others,  // others may write it (a folder above: without the sticky bit)
  place_owned_by_another,   // owned by neither root nor the user the screener runs as
};

extern const char exposure_lead[];           // "Warning!!-"
extern const char written_by_others_text[];  // " can be written by others than the user the screener runs as-halting!"
extern const char owned_by_another_text[];   // " belongs to another user than root or the one the screener
                                             // runs as-halting!"

// Judges dos_path (when it exists) by the first rule, and every folder
// above it by the second; found receives the first place that breaks its
// rule (found.place names it by its DOS path where a drive holds it, else
// by its host path).
place_exposure path_exposure(const char* dos_path, path_writers& found);

// Judges the start directory (the current directory), then config_name (a
// DOS path; relative: in the start directory), then every state file and
// every temporary file of the run in the start directory, and gives the
// first place that breaks its rule.
place_exposure start_exposure(const char* config_name, path_writers& found);

// The refusal line: exposure_lead, the place, the exposure's text.
void make_exposure_line(place_exposure exposure, const short_string<255>& place, short_string<255>& line);

// The screener's first step: when start_exposure finds a place, the line as
// the one console line of an orderly stop, exit code 0, and nothing in the
// start directory read or written. Not noted in the log: the log is named
// by a configuration that cannot be trusted then.
void refuse_an_exposed_start();

#endif
