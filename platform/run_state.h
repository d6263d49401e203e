// One screener run at a time.
//
// A run holds an exclusive lock on a lock file in its start directory for
// its whole life, so a second run (cron starting the next one while the
// last still works) touches nothing. What a stopped run leaves behind is in
// its private folders, which the pin's record names (upload_pin.h).
#ifndef VORKELT_PLATFORM_RUN_STATE_H
#define VORKELT_PLATFORM_RUN_STATE_H

enum run_lock_outcome {
  run_lock_taken = 0,
  run_lock_busy,    // another run holds it
  run_lock_failed,  // the lock file cannot be opened (errno text in run_lock_error)
};

// Opens (creating it when missing) the lock file dos_lock_path and takes
// the lock without waiting. The lock lasts until the process ends.
run_lock_outcome run_lock_take(const char* dos_lock_path);

// The cause of run_lock_failed, for the line that says so.
const char* run_lock_error();

#endif
