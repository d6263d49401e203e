// The state of one archive batch: the values fixed when it starts and those
// of the archive it is at. run_archive_batch holds one and hands it to each
// of its steps (batch_steps.h); nothing of it outlives the batch.
#ifndef VORKELT_SCREENER_BATCH_STATE_H
#define VORKELT_SCREENER_BATCH_STATE_H

#include "platform/short_string.h"
#include "platform/upload_pin.h"
#include "screener/command_tails.h"

struct batch_state {
  // Fixed for the batch.
  short_string<255> mask;
  short_string<255> extension;  // ".zip" and so on: the mask from its first "."
  archive_type type = unknown_type;
  short_string<255> work_path;
  short_string<255> spares_path;
  short_string<255> archiver_path;
  short_string<255> scan_path;
  short_string<255> scan_tail;
  short_string<255> search_pattern;
  bool work_made = false;  // by this batch, not found there
  bool spares_made = false;
  // 1 from the batch's start; a type that is never re-commented, or the
  // re-comment suppressed, turns it off for the rest of the batch.
  int recommented = 1;

  // The archive at hand: its entry of the archive list, and the names as
  // DOS shows them, in upper case, with every byte outside printable ASCII
  // as \xNN (show_name), for console and log texts only: the uploader
  // chose the bytes, and a terminal would act on some of them. Every file
  // operation keeps the host name, so case twins stay distinct files.
  short_string<255> archive_name;
  short_string<255> shown_name;
  short_string<255> report_name;
  short_string<255> shown_report;
  short_string<255> extract_tail;
  short_string<255> test_tail;
  short_string<255> recomment_tail;
  bool has_recomment = false;

  // Its program results (process.h) and what the chain found.
  int extract_result = 0;
  int test_result = 1;  // 1 until a test has run: untested never passes
  int virus_suspected = 0;
  bool not_scanned = false;   // the extraction broke off: members no scan has seen
  bool scan_failed = false;   // the scanner's own failure, not a verdict
  bool report_taken = false;  // the report's name held by something not ours
  bool transient = false;     // held for a cause outside the upload
  bool changed = false;       // someone wrote to the upload while it was screened
  int recommented_now = 0;    // what its log entry says of the re-comment
  put_back_outcome put_back = put_back_nothing;
  short_string<12> put_back_name;  // where a held upload went back
};

#endif
