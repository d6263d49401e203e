#include "screener/archive_batch.h"

#include "screener/batch_state.h"
#include "screener/batch_steps.h"
#include "screener/screener_state.h"

// The steps in the order the batch takes them; each says what it does in
// batch_steps.h. The state lives on this frame for the one batch.
void run_archive_batch(const short_string<255>& mask) {
  batch_state batch;
  begin_batch(batch, mask);
  enter_target_dir(batch);
  make_batch_dirs(batch);
  list_waiting_archives(batch);

  for (int i = 0; i < name_list_size && !archive_list.entries[i].empty(); ++i) {
    proceed_to_archive(batch, archive_list.entries[i]);
    if (!take_archive(batch)) {
      offer_abort(batch);
      continue;
    }
    extract_archive(batch);
    scan_extracted_members(batch);
    test_archive(batch);
    recomment_archive(batch);
    announce_log_entry(batch);
    move_if_passed(batch);
    give_back_archive(batch);
    write_log_entry(batch);
    clean_up_after_archive(batch);
    offer_abort(batch);
  }

  end_batch(batch);
}
