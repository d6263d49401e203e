// The configuration itself and the directories it names: the target, the
// work and spares names inside it, the destination.
#ifndef VORKELT_CHECK_CHECK_CONFIG_NAMES_H
#define VORKELT_CHECK_CHECK_CONFIG_NAMES_H

#include <string>

#include "check/check_state.h"

namespace check {

// Reads config_name (a DOS path) into state.operator_config with the
// screener's own reader; false when it cannot, and nothing else is checked.
bool read_operator_config(check_state& state, const char* config_name, const std::string& shown);

// Sets state.target_ok when the target directory exists and can be written.
void check_target(check_state& state);
void check_dir_names(check_state& state);
void check_destination(check_state& state);

}  // namespace check

#endif
