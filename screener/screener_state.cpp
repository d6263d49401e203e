/*
 * Supplies the storage behind the header's extern declarations with its starting values: each flag
 * begins false, while not_moved begins at 1, so it is nonzero until something clears it.
 */
#include "screener/screener_state.h"

configuration_record config;

bool suppress_testing = false;
bool suppress_recomment = false;
bool suppress_moving = false;

bool skip_zip = false;
bool skip_lzh = false;
bool skip_arc = false;
bool skip_pak = false;
bool skip_arj = false;
bool skip_sdn = false;

short_string<255> target_tail;
short_string<255> start_dir;

bool scan_invoked = false;
int not_moved = 1;
bool report_left_alone = false;
bool scan_database_noted = false;
short_string<255> held_reason;

name_list search_list;
name_list archive_list;
