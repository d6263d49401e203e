#include "screener/start_guard.h"

#include "config/config_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/path_writers.h"
#include "screener/prepare_comment_files.h"
#include "screener/scan_database_note.h"
#include "screener/screener_run.h"

const char exposure_lead[] = "Warning!!-";
const char written_by_others_text[] = " can be written by others than the user the screener runs as-halting!";
const char owned_by_another_text[] = " belongs to another user than root or the one the screener runs as-halting!";

namespace {

// The state files the run reads or writes in its start directory besides
// the configuration.
const char* const state_files[] = {lock_name, pin_state_name, held_record_name, reason_file_name};

// The temporary files: made by each run with its umask and left by a stop,
// so a loose umask (002) would have a stopped run shut out every later one
// by its own leftovers. They are rewritten in place, though, so one planted
// by another user is refused.
const char* const temporary_files[] = {main_comment_name, arj_comment_name, arj_response_name, pak_response_name,
                                       scan_database_answer_name};

enum rule { place_itself, folder_above, owner_only };

place_exposure judge(const path_writers& found, rule applied) {
  if (!found.found) return place_trusted;
  if (!found.owner_trusted) return place_owned_by_another;
  if (applied == owner_only) return place_trusted;
  bool written = found.group_writes || found.others_write || found.acl_writes;
  if (written && !(applied == folder_above && found.sticky)) return place_written_by_others;
  return place_trusted;
}

place_exposure exposure_by(const char* dos_path, rule itself, path_writers& found) {
  for (int step = 0; probe_path_writers(dos_path, step, found); ++step) {
    place_exposure exposure = judge(found, step == 0 ? itself : folder_above);
    if (exposure != place_trusted) return exposure;
  }
  return place_trusted;
}

}  // namespace

place_exposure path_exposure(const char* dos_path, path_writers& found) {
  return exposure_by(dos_path, place_itself, found);
}

place_exposure start_exposure(const char* config_name, path_writers& found) {
  place_exposure exposure = path_exposure("", found);
  if (exposure == place_trusted) exposure = path_exposure(config_name, found);
  for (const char* name : state_files)
    if (exposure == place_trusted) exposure = path_exposure(name, found);
  for (const char* name : temporary_files)
    if (exposure == place_trusted) exposure = exposure_by(name, owner_only, found);
  return exposure;
}

void make_exposure_line(place_exposure exposure, const short_string<255>& place, short_string<255>& line) {
  line.assign(exposure_lead);
  line.append(place);
  line.append(exposure == place_owned_by_another ? owned_by_another_text : written_by_others_text);
}

void refuse_an_exposed_start() {
  path_writers found;
  place_exposure exposure = start_exposure(config_file_name, found);
  if (exposure == place_trusted) return;
  short_string<255> line;
  make_exposure_line(exposure, found.place, line);
  console_start();
  console_write_line(line);
  end_process(0);
}
