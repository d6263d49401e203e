/*
 * Carries out one setup run over the shared config record, in a fixed order: the slots are
 * emptied, discovery fills those it can, the prompts and the fixed defaults fill others, and the
 * record is written out last. The configuration file is created only after the last prompt has
 * been answered.
 */
#include "setup/setup_run.h"

#include "config/config_file.h"
#include "config/config_record.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/text_file.h"
#include "setup/config_prompts.h"
#include "setup/setup_state.h"
#include "setup/tool_discovery.h"

namespace {

const char working_defaults_line[] = "Inserting working defaults...";
// The command fragments are joined to the screener's commands as they
// stand, so each keeps its leading blank.
const char default_extract_masks[] = " *.com *.exe *.ovr";
const char default_scan_options[] = " /NOMEM";
const char default_arj_extract_command[] = " e";
constexpr int working_defaults_pause_ms = 3000;

const char completed_line_1[] = "Completed!!!! Writing VOKELT.CFG";
const char completed_line_2[] = "To change these default, delete VORKELT.CFG and rerun this";
const char completed_line_3[] = "configuration program....";

}  // namespace

void query_start_dir() { get_current_dir(current_drive(), start_dir); }

void clear_config_slots() {
  for (int i = 0; i < config_slot_count; ++i) config.slots[i].clear();
}

void insert_working_defaults() {
  console_write_line(working_defaults_line);
  config.slots[slot::extract_masks].assign(default_extract_masks);
  config.slots[slot::scan_options].assign(default_scan_options);
  config.slots[slot::arj_extract_command].assign(default_arj_extract_command);
  console_pause(working_defaults_pause_ms);
}

void write_config_file() {
  text_file config_output;
  int error = text_create(config_output, config_file_name);
  if (error != dos_ok) io_failure_stop(error);
  error = write_config_lines(config_output, config);
  if (error != dos_ok) io_failure_stop(error);
  // The close reports errors of its own, so the file counts as written only when this succeeds as
  // well.
  error = text_close(config_output);
  if (error != dos_ok) io_failure_stop(error);
}

void run_setup() {
  console_start();
  console_clear_screen();
  query_start_dir();
  // This has to come before discovery, which stores its finds in the same slots.
  clear_config_slots();
  discover_tools();

  ask_target_dir();
  ask_dir_names();
  ask_destination_dir();

  ask_pkzip_path();
  ask_scan_path();
  ask_pkunzip_path();

  // An empty slot here means that discovery found no such program, or found it under a path too
  // long to store.
  if (config.slots[slot::arj_path].empty()) ask_arj_path();
  if (config.slots[slot::pak_path].empty()) ask_pak_path();
  if (config.slots[slot::lha_path].empty()) ask_lha_path();

  ask_comment_path();
  insert_working_defaults();
  ask_log_path();

  console_clear_screen();
  console_write_line(completed_line_1);
  console_write_line(completed_line_2);
  console_write_line(completed_line_3);
  write_config_file();
  // Ending the process here keeps the [[noreturn]] promise of the declaration.
  end_process(0);
}
