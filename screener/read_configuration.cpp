#include "screener/read_configuration.h"

#include "config/config_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/text_file.h"
#include "screener/prepare_comment_files.h"
#include "screener/screener_state.h"

const char config_missing_prompt[] = "WARNING!! Configuration file not found! -Input path to configuration file:";
const char no_configuration_message[] = "No configuration file, and no one to type its path: the run ends.";

void read_configuration() {
  suppress_testing = false;
  suppress_recomment = false;
  suppress_moving = false;
  skip_zip = false;
  skip_lzh = false;
  skip_arc = false;
  skip_pak = false;
  skip_arj = false;
  skip_sdn = false;

  for (int slot_number = 0; slot_number < config_slot_count; ++slot_number) config.slots[slot_number].clear();

  short_string<255> config_input_name;
  config_input_name.assign(config_file_name);
  text_file config_input;
  // The operator may need several tries; the screener never gives up here.
  while (text_open_read(config_input, config_input_name.c_str()) != dos_ok) {
    console_write_line(config_missing_prompt);
    // Nobody to type a path (cron, a closed input): the run cannot start.
    if (!console_try_read_line(config_input_name)) {
      console_write_line(no_configuration_message);
      end_process(no_configuration_exit_code);
    }
  }

  int error = read_config_lines(config_input, config);
  if (error != dos_ok) io_failure_stop(error);
  error = text_close(config_input);
  if (error != dos_ok) io_failure_stop(error);

  // From here a stop is noted in the log too, when there is one.
  set_stop_log(config.slots[slot::log_path].c_str());
  prepare_comment_files();

  if (config.slots[slot::lha_path].empty()) skip_lzh = true;
  if (config.slots[slot::pak_path].empty()) {
    skip_arc = true;
    skip_pak = true;
    skip_sdn = true;
  }
  if (config.slots[slot::arj_path].empty()) skip_arj = true;
}

void make_target_tail() {
  target_tail.assign(config.slots[slot::target_dir]);
  // The drive prefix is assumed, not checked: two characters go whatever they are.
  target_tail.drop_front(1);
  target_tail.drop_front(1);
  target_tail.append("\\");
}
