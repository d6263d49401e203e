// One archive batch: every waiting archive of one type.
#ifndef VORKELT_SCREENER_ARCHIVE_BATCH_H
#define VORKELT_SCREENER_ARCHIVE_BATCH_H

#include "platform/short_string.h"
// The batch's command tails belong to its interface: the self-check builds
// them as the batch does.
#include "screener/command_tails.h"

// mask is one of "*.zip", "*.lzh", "*.arc", "*.pak", "*.arj", "*.sdn".
// Returns with start_dir current again; the stops end the run inside.
void run_archive_batch(const short_string<255>& mask);

extern const char illegal_dir_message[];
extern const char dirs_present_prompt[];
extern const char no_destination_message[];
extern const char destination_is_target_message[];
extern const char archives_wait_message[];

#endif
