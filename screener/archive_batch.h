// One archive batch: every waiting archive of one type.
#ifndef VORKELT_SCREENER_ARCHIVE_BATCH_H
#define VORKELT_SCREENER_ARCHIVE_BATCH_H

#include "platform/short_string.h"

// mask is one of "*.zip", "*.lzh", "*.arc", "*.pak", "*.arj", "*.sdn".
// Returns with start_dir current again; the stops end the run inside.
void run_archive_batch(const short_string<255>& mask);

#endif
