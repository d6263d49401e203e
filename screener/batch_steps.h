// The steps of one archive batch, in the order run_archive_batch takes them
// (archive_batch.cpp). Each works on the batch's state; the stops end the
// run inside them.
#ifndef VORKELT_SCREENER_BATCH_STEPS_H
#define VORKELT_SCREENER_BATCH_STEPS_H

#include "platform/short_string.h"
#include "screener/batch_state.h"
#include "screener/screener_state.h"

// The batch around its archives (batch_steps.cpp).

// Keeps mask, takes its extension and type, clears scan_invoked.
void begin_batch(batch_state& batch, const short_string<255>& mask);
// Makes target_dir current (an illegal one stops the run), derives the work
// and spares paths and the archiver, refuses a destination a move would
// empty archives into.
void enter_target_dir(batch_state& batch);
// Cleans away a stopped run's leftovers, then makes the work and the spares
// directory, asking to continue when either cannot be made.
void make_batch_dirs(batch_state& batch);
// Fills the archive list with the waiting archives and lists them, numbered.
void list_waiting_archives(batch_state& batch);
// Cleans the work directory a last time, removes both directories and
// returns to start_dir; failures are I/O failure stops.
void end_batch(batch_state& batch);

// One archive's chain (archive_steps.cpp).

// Takes entry as the archive at hand and says so.
void proceed_to_archive(batch_state& batch, const list_name& entry);
// The upload leaves the uploaders' hands (batch_uploads.h): pinned in the
// private folder and watched for writers until its put back. False when it
// is not taken (a console line has said why).
bool take_archive(batch_state& batch);
void extract_archive(batch_state& batch);
// SCAN over the work directory, when the extraction ended cleanly.
void scan_extracted_members(batch_state& batch);
// The test into the test report (or the placeholder report).
void test_archive(batch_state& batch);
// Replaces the comment, unless suppressed, never for the type, or the
// upload changed; the re-comment only offers the upload its new end.
void recomment_archive(batch_state& batch);
void announce_log_entry(batch_state& batch);
// Moves the archive when it passed and nobody changed it before its copy
// was on the disk; not_moved says whether it went.
void move_if_passed(batch_state& batch);
// Ends the pin: a held upload goes back to the uploaders, with the new end
// its re-comment offered.
void give_back_archive(batch_state& batch);
// Appends the archive's log entry.
void write_log_entry(batch_state& batch);
// Deletes the test report and the extracted members; a held upload is
// remembered only now, with its entry in the log.
void clean_up_after_archive(batch_state& batch);
// The operator's chance to end the run before the next archive.
void offer_abort(const batch_state& batch);

#endif
