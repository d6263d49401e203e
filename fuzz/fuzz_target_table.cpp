/*
 * Maps names to fuzz entry points for the replay test to index.
 */
#include "fuzz/fuzz_targets.h"

// Names become gtest parameter names too: unique, only letters, digits and underscores.
const fuzz_target_entry fuzz_target_table[] = {
    {"config_reader", fuzz_config_reader},
    {"text_lines", fuzz_text_lines},
    {"log_append", fuzz_log_append},
    {"dos_names", fuzz_dos_names},
    {"lha_headers", fuzz_lha_headers},
    {"arc_headers", fuzz_arc_headers},
    {"zip_directory", fuzz_zip_directory},
    {"arj_headers", fuzz_arj_headers},
    {"standin_arguments", fuzz_standin_arguments},
    {"standin_settings", fuzz_standin_settings},
};
// Counted from the rows, so added ones get replayed.
const int fuzz_target_count = sizeof fuzz_target_table / sizeof fuzz_target_table[0];
