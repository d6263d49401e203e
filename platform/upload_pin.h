// Pinning an upload while it is screened.
//
// The target directory belongs to the uploaders: they can rename a file
// over an upload, write into it, or swap it out and back between any two
// steps. So at the start of an archive's chain the upload is moved, by a
// rename that never replaces, into a private folder of the screener's own
// (mode 0700, inside the target directory so the rename stays on one file
// system). From then on every DOS path naming the upload resolves to that
// file, in this process and, through the environment, in every program it
// starts (host_path.h), so the command tails, reports and log texts stay as
// they are, while nobody else can reach the file. A held upload goes back
// under its name at the end of the chain; a published one is deleted from
// the private folder by the move.
//
// The private folder is recorded in a state file (pin_setup) before the
// first upload enters it, so a run that stops while an upload is pinned
// leaves a record the next run reads to put it back (pin_recover_one).
#ifndef VORKELT_PLATFORM_UPLOAD_PIN_H
#define VORKELT_PLATFORM_UPLOAD_PIN_H

#include "platform/short_string.h"

// Names the state file (a DOS path, resolved now; its folder must exist).
// 0, or the DOS error of the resolution.
int pin_setup(const char* dos_state_path);

// What a stopped run left in its private folders, recorded in the state
// file, told one thing at a time; the first call does all the work. Every
// recorded upload goes back, under its own name or a free one when that is
// taken now (put_as then differs from name): 1. Everything else in a
// folder is the screener's own leftovers (members, reports, the
// re-comments' copies, the archivers' temporary files) and is removed
// through handles that follow no link, and the folder with it: 2, with the
// folder's DOS path in error_text. A folder that is not the screener's own
// is left alone, and an upload that cannot go back under any name, or
// whose folder cannot be found (renamed away), stays recorded for every
// later run to try again: -1, error_text says where and why. 0 when all is
// told (a later call looks afresh); the state file is then rewritten whole
// with only what stays recorded, or removed when nothing does.
int pin_recover_one(short_string<12>& name, short_string<12>& put_as, short_string<255>& error_text);

enum pin_outcome {
  pin_taken = 0,
  pin_device_name,    // named like a DOS device (dos_name.h): never taken
  pin_not_regular,    // a link, a directory, a device, a fifo...: never taken
  pin_linked,         // a regular file with more than one hard link: never taken
  pin_being_written,  // someone has it open for writing: left for a later run
  pin_too_recent,     // changed within the quiet period: left for a later run
  pin_gone,           // not there (any more)
  pin_no_lease,       // writers cannot be ruled out (the file system or the
                      // owner refuses a lease) and no quiet period is set
  pin_failed,         // the private folder or the state file failed: error_text
};

// Takes the upload dos_name (a name in the current directory, the target
// directory) as described above. Only a regular file with one link, not
// named like a DOS device, is taken,
// and only while nobody has it open for writing (a read lease is refused
// then); the quiet period, VORKELT_QUIET_SECONDS (0 = off, at most 86400),
// also leaves a file changed within that many seconds. At most one upload is
// pinned at a time.
pin_outcome pin_upload(const char* dos_name, short_string<255>& error_text);

// What pin_upload would say of dos_name by its name and its own entry
// alone, with nothing opened, leased or moved: pin_device_name,
// pin_not_regular, pin_linked, pin_too_recent, pin_gone, else pin_taken.
// For the search, so that uploads sure to be refused take no place in
// the list of a pass. A writer shows only to the lease, so pin_taken is
// no promise: the file can change before its take, which judges again.
pin_outcome pin_judge(const char* dos_name);

// True when someone opened the pinned file for writing since it was taken
// (its lease was broken), or it is no longer the file that was taken. The
// watch lasts from the take until pin_put_back, so the move asks once its
// copy is on the disk: nothing the screener does opens the file for writing
// before then (the layer opens the pinned upload read-only, the re-comment
// only offers its new end), and a writer that holds a handle of another
// kind (O_PATH, read-only, a second name) and reopens the file for writing
// breaks the lease, which is seen here.
bool pin_changed();

// After a program that may change the pinned file's end (a re-comment):
// a whole new file it put under the upload's name, made in the private
// folder by the screener's own program, is watched from here in the
// upload's place (a writer of the upload before then is still seen);
// an end it offered (end_journal.h) is taken, and from then on the file
// reads through this layer with that end, while the file itself stays as
// it was until pin_put_back writes the end in. When the program instead
// rewrote the end in place and stopped halfway, its journal puts the old
// end back, so the file is whole either way. True when the re-comment is
// undone (an old end put back, or an offer made for a file of another
// size); false also when there was nothing to do. A journal that cannot be
// applied holds the upload (pin_changed then says so).
bool pin_settle_end();

enum put_back_outcome {
  put_back_nothing = 0,  // the pinned file is gone (published)
  put_back_same,         // back under its own name
  put_back_renamed,      // its name was taken meanwhile: back under put_as
  put_back_failed,       // left in the private folder for the next run
};

// Ends the pin: puts a file still in the private folder back into the
// target directory, never replacing anything; its name taken meanwhile
// gives a free 8.3 name ("FOO~1.ZIP"), free without regard to case. An
// offered end is written into it first, behind its journal.
put_back_outcome pin_put_back(short_string<12>& put_as);

// The private folder of this batch as the operator finds it: its DOS path
// where a drive holds it (empty when there is none).
void pin_folder_place(short_string<255>& place);

// True when the last pin_put_back put the upload back without the new end
// its re-comment offered, which could not be written in: the upload keeps
// its old end, and nothing may say it was re-commented.
bool pin_end_not_written();

// Makes dos_name (a name in the target directory, such as the work
// directory's or a test report's) one of the screener's own: from now on,
// in this process and in every program it starts, every DOS path through
// that name reaches the entry of that name in the private folder, which is
// made (with its record) when there is none yet. Nothing an uploader puts
// under the name in the target directory is ever reached through it, and
// nothing the screener makes there can be renamed, replaced or deleted by
// one. 0, or a DOS error with error_text saying why.
int pin_own_name(const char* dos_name, short_string<255>& error_text);

// dos_name is no longer one of the screener's own.
void pin_disown_name(const char* dos_name);

// Removes the private folder and the state file once nothing is pinned (at
// the end of a batch, after the work and spares directories are gone); the
// own names go with it. Nothing happens when there is none. A folder that
// is not empty stays, with its record, for the next run.
void pin_finish();

// For the layer's own exits: puts a pinned file back under its own name if
// that is free, else leaves it for the next run. Async-signal-safe.
void pin_put_back_at_exit();

#endif
