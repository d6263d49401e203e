// The configuration record: 21 slots of at most 33 characters, shared by
// the screener and the setup program with the same numbering.
#ifndef VORKELT_CONFIG_CONFIG_RECORD_H
#define VORKELT_CONFIG_CONFIG_RECORD_H

#include "platform/short_string.h"

constexpr int config_slot_count = 21;
constexpr int config_value_bound = 33;
using config_value = short_string<config_value_bound>;

// Slot numbers, used as record.slots[slot::target_dir].
struct slot {
  static constexpr int target_dir = 0;
  static constexpr int work_dir_name = 1;
  static constexpr int spares_dir_name = 2;
  static constexpr int scan_path = 3;
  static constexpr int pkunzip_path = 4;
  static constexpr int extract_masks = 5;
  static constexpr int scan_options = 6;
  static constexpr int lha_path = 7;
  static constexpr int pak_path = 8;
  static constexpr int arj_extract_command = 9;
  static constexpr int arj_path = 10;
  static constexpr int log_path = 11;
  static constexpr int pkzip_path = 12;
  static constexpr int destination_dir = 13;
  static constexpr int comment_path = 14;
  static constexpr int unused = 15;  // always written empty, read by nothing
};

// The number of lines the setup program writes: slots 0 to 15.
constexpr int config_written_lines = 16;

struct configuration_record {
  config_value slots[config_slot_count];
};

#endif
