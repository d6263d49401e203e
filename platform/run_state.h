// One screener run at a time, and what a run leaves behind when it stops.
//
// A run holds an exclusive lock on a lock file in its start directory for
// its whole life, so a second run (cron starting the next one while the
// last still works) touches nothing. Beside the lock a state file records
// the work and spares directories the run made, by device and inode: when
// a later run, holding the lock, finds directories under those names that
// are those very directories, they are the leftovers of a stopped run and
// can be cleaned away without a question. Anything else under those names
// is not provably the screener's own.
#ifndef VORKELT_PLATFORM_RUN_STATE_H
#define VORKELT_PLATFORM_RUN_STATE_H

enum run_lock_outcome {
  run_lock_taken = 0,
  run_lock_busy,    // another run holds it
  run_lock_failed,  // the lock file cannot be opened (errno text in run_lock_error)
};

// Opens (creating it when missing) the lock file dos_lock_path, names the
// state file dos_state_path, and takes the lock without waiting. The lock
// lasts until the process ends.
run_lock_outcome run_lock_take(const char* dos_lock_path, const char* dos_state_path);

// The cause of run_lock_failed, for the line that says so.
const char* run_lock_error();

// Changes made between the two are written once, at the release: the work
// and spares directories of a batch are recorded, and forgotten, together.
void run_state_hold();
void run_state_release();

// Records a directory the run is about to make, before it makes it, so a
// stop between the two leaves no directory of ours unrecorded; such a
// record without identity takes only a directory of this user with mode
// 0700 (as the screener makes them) for a leftover.
void run_state_expect_dir(const char* dos_dir);

// Records a directory the run has just made (dos_dir, as the batch names
// it) with its identity. Nothing happens when there is no lock or the
// directory is gone.
void run_state_record_dir(const char* dos_dir);

// Forgets a recorded directory at once: one that turned out not to be the
// run's own.
void run_state_forget_dir(const char* dos_dir);

// Forgets a directory the run has just removed, with no write of its own:
// the next record carries it (the next batch records the same names again,
// mostly as they stand on the disk already, so it often writes nothing),
// and run_state_close at the end of the run.
void run_state_forget_removed_dir(const char* dos_dir);

// Writes what is not written yet, at the end of the run.
void run_state_close();

// True when dos_dir is a directory (not a link) that a run recorded and
// that is still that directory: same device, same inode.
bool run_state_is_leftover(const char* dos_dir);

// Empties a leftover directory and removes it, through handles that follow
// no link: files and links are deleted, subdirectories emptied the same way.
// 0, or the DOS error of what could not be removed.
int remove_leftover_dir(const char* dos_dir);

#endif
