// One archive batch: every waiting archive of one type.
#ifndef VORKELT_SCREENER_ARCHIVE_BATCH_H
#define VORKELT_SCREENER_ARCHIVE_BATCH_H

#include "platform/short_string.h"

// mask is one of "*.zip", "*.lzh", "*.arc", "*.pak", "*.arj", "*.sdn".
// Returns with start_dir current again; the stops end the run inside.
void run_archive_batch(const short_string<255>& mask);

extern const char illegal_dir_message[];
extern const char dirs_present_prompt[];
extern const char no_destination_message[];
extern const char destination_is_target_message[];
extern const char archives_wait_message[];

// The command tails of one archive as the batch builds them, from the
// configuration, target_tail and start_dir; run_program cuts them to 126.
// extension is one of ".zip", ".lzh", ".arc", ".pak", ".arj", ".sdn"
// (anything else gives an empty tail).
void build_extract_tail(const short_string<255>& extension, const short_string<255>& archive_name,
                        short_string<255>& tail);
void build_test_tail(const short_string<255>& extension, const short_string<255>& archive_name,
                     const short_string<255>& report_name, short_string<255>& tail);
// False, with an empty tail, for the types that are never re-commented.
bool build_recomment_tail(const short_string<255>& extension, const short_string<255>& archive_name,
                          short_string<255>& tail);

// archive_name without its first "." and the three characters after it,
// then ".@@@": FOO.ZIP gives FOO.@@@.
void make_report_name(const short_string<255>& archive_name, short_string<255>& report_name);

#endif
