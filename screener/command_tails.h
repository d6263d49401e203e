// The command tails the batch gives the outside programs, and the names it
// derives from an archive's name.
#ifndef VORKELT_SCREENER_COMMAND_TAILS_H
#define VORKELT_SCREENER_COMMAND_TAILS_H

#include "platform/short_string.h"

// The type chosen by the exact lower-case extension; the three PAK types
// share one (".sdn" apart, as it is never re-commented).
enum archive_type { zip_type, lzh_type, pak_type, sdn_type, arj_type, unknown_type };

// ".zip" gives zip_type, and so on; anything else unknown_type.
archive_type type_of(const short_string<255>& extension);

// The configured archiver that extracts and tests the type; empty for
// unknown_type.
void archiver_path_of(archive_type type, short_string<255>& path);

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

// target_dir "\" name: the archive and the work paths are all built so.
void in_target_dir(const char* name, short_string<255>& path);

#endif
