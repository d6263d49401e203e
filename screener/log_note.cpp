/*
 * Opens, writes and closes the log within a single call, so no handle stays open between notes.
 * The stop path shares none of that code: it hands its message to stop_note.
 */
#include "screener/log_note.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/text_file.h"
#include "screener/log_entry.h"
#include "screener/screener_state.h"

void append_log_note(const short_string<255>& text) {
  const config_value& log_path = config.slots[slot::log_path];
  if (log_path.empty()) return;
  text_file note_log;
  if (text_open_append(note_log, log_path.c_str()) != 0) return;
  int hour = 0, minute = 0, year = 0, month = 1, day = 1, day_of_week = 0;
  get_time_of_day(hour, minute);
  get_date(year, month, day, day_of_week);
  short_string<255> note_line;
  format_timestamp(year, month, day, day_of_week, hour, minute, note_line);
  note_line.append(" ");
  note_line.append(text);
  text_write_line(note_log, note_line);
  text_close(note_log);
}

void stop_run(const char* message) {
  console_write_line(message);
  // Has to come before end_process, because nothing after that call runs.
  stop_note(message);
  end_process(0);
}
