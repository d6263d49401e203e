/*
 * Carries one upload through its pin: taken, checked for foreign writes, given back, and
 * remembered if held. The functions share the batch and the global held_reason, which ends up as
 * the text after "Held: " in the log. put_back_upload has to run before remember_held_upload,
 * which reads the put_back result and the name it leaves in the batch.
 */
#include "screener/batch_uploads.h"

#include "platform/console.h"
#include "platform/held_uploads.h"
#include "platform/shown_text.h"
#include "screener/screener_state.h"

namespace {

// What the chain says when it cannot take an upload, when the upload
// changed under it, and when a held one could not go back under its name.
const char pin_not_regular_text[] = " is not a regular file: left where it is";
const char device_name_text[] = " is named like a DOS device: left where it is";
const char pin_linked_text[] = " has more than one link: left where it is";
const char pin_being_written_text[] = " is open for writing: left for the next run";
const char pin_too_recent_text[] = " changed within the quiet period: left for the next run";
const char pin_gone_text[] = " is gone: nothing to screen";
const char pin_no_lease_text[] =
    " cannot be watched for writers (no lease on it): left where it is; see VORKELT_QUIET_SECONDS";
// Ends in a colon and a space because take_upload appends pin_error straight after it.
const char pin_failed_text[] = " cannot be taken for screening: ";
const char changed_text[] = " changed while it was screened";
const char put_back_renamed_text[] = " was taken meanwhile: the held upload is back as ";
// Brings its own semicolon, as it is only ever added to a hold reason that is already there.
const char back_as_text[] = "; its name was taken meanwhile: back as ";
const char put_back_failed_text[] = " cannot go back under its name or a free one: it stays in ";
const char put_back_failed_end[] = ", recorded, and every run tries again";

}  // namespace

bool take_upload(const batch_state& batch) {
  const char* why = nullptr;
  short_string<255> pin_error;
  switch (pin_upload(batch.archive_name.c_str(), pin_error)) {
    case pin_taken:
      return true;
    case pin_device_name:
      why = device_name_text;
      break;
    case pin_not_regular:
      why = pin_not_regular_text;
      break;
    case pin_linked:
      why = pin_linked_text;
      break;
    case pin_being_written:
      why = pin_being_written_text;
      break;
    case pin_too_recent:
      why = pin_too_recent_text;
      break;
    case pin_gone:
      why = pin_gone_text;
      break;
    case pin_no_lease:
      why = pin_no_lease_text;
      break;
    case pin_failed:
      why = pin_failed_text;
      break;
  }
  short_string<255> console_line;
  console_line.assign(batch.shown_name);
  console_line.append(why);
  console_line.append(pin_error);
  console_write_line(console_line);
  return false;
}

bool note_change(const batch_state& batch) {
  if (!pin_changed()) return false;
  short_string<255> console_line;
  console_line.assign(batch.shown_name);
  console_line.append(changed_text);
  console_write_line(console_line);
  // An earlier reason, such as a virus found, is kept; the change then shows on the console only.
  if (held_reason.empty()) held_reason.assign(console_line);
  return true;
}

void put_back_upload(batch_state& batch) {
  batch.put_back = pin_put_back(batch.put_back_name);
  // Nothing to put back, or back under its own name: no console line, and held_reason stays as it
  // was.
  if (batch.put_back == put_back_nothing || batch.put_back == put_back_same) return;
  // The free name is made from the upload's and shown as that one is.
  short_string<255> shown_put_back;
  // put_back_name keeps the uploader's raw bytes for file operations; only this printable form may
  // reach the console and the log.
  show_name(batch.put_back_name, shown_put_back);
  short_string<255> console_line;
  console_line.assign(batch.shown_name);
  if (batch.put_back == put_back_renamed) {
    console_line.append(put_back_renamed_text);
    console_line.append(shown_put_back);
  } else {
    short_string<255> place;
    pin_folder_place(place);
    console_line.append(put_back_failed_text);
    console_line.append(place);
    console_line.append(put_back_failed_end);
  }
  console_write_line(console_line);
  // The hold's own reason stays first; where the upload now is follows it.
  if (held_reason.empty()) {
    held_reason.assign(console_line);
  } else if (batch.put_back == put_back_renamed) {
    // With a reason already set this gives, for example, "SCAN found a virus; its name was taken
    // meanwhile: back as GOOD~1.ZIP".
    held_reason.append(back_as_text);
    held_reason.append(shown_put_back);
  } else {
    short_string<255> place;
    pin_folder_place(place);
    // put_back_failed_text starts with a space and also follows a bare name on the console, so the
    // separator is added here.
    held_reason.append(";");
    held_reason.append(put_back_failed_text);
    held_reason.append(place);
    held_reason.append(put_back_failed_end);
  }
}

void remember_held_upload(const batch_state& batch) {
  // These causes may be gone by the next run, so nothing is recorded and the upload is screened
  // again.
  if (batch.transient || batch.changed || batch.scan_failed) return;
  // The record goes under the name the file now stands under: its own, or the free one. After any
  // other put_back result nothing is remembered.
  if (batch.put_back == put_back_same) held_remember(batch.archive_name.c_str());
  if (batch.put_back == put_back_renamed) held_remember(batch.put_back_name.c_str());
}
