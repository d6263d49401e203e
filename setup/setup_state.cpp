/*
 * Defines the single copies of the record, paths and screen flag that setup code shares.
 */
#include "setup/setup_state.h"

configuration_record config;
short_string<255> start_dir;
short_string<255> found_path;
bool keep_screen_once = false;

const char too_long_explanation[] =
    "Longer than 33 characters!  A drive letter mapped onto a shorter host path (VORKELT_DRIVES) shortens it.";
