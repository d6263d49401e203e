// What the two halves of the upload pin share: the pin's record and the
// helpers of the private folder. The layer's own; callers use upload_pin.h.
#ifndef VORKELT_PLATFORM_UPLOAD_PIN_INTERNAL_H
#define VORKELT_PLATFORM_UPLOAD_PIN_INTERNAL_H

#include <signal.h>
#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

#include "platform/short_string.h"

namespace pin_detail {

// The state file's first line, that of the record an older run wrote (one
// folder, no uploads named), and the names of the private folders.
constexpr char state_magic[] = "vorkelt pinned uploads 2";
constexpr char old_state_magic[] = "vorkelt pinned uploads 1";
constexpr char hold_prefix[] = ".vorkelt-";

// An upload taken into a private folder, by its name there and identity.
struct recorded_upload {
  std::string name;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
};

// A private folder of the record: where it was made, its identity (0 0
// while it is being made), and the uploads taken into it that are not
// back or published. An older run's record names no uploads (old_style).
struct recorded_folder {
  std::string target;
  std::string hold_name;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  bool old_style = false;
  std::vector<recorded_upload> uploads;
};

struct pin_state {
  std::string state_host;  // the state file
  // The private folder of the current batch, inside target_host.
  std::string target_host;
  int target_fd = -1;
  std::string hold_name;
  int hold_fd = -1;
  dev_t hold_dev = 0;
  ino_t hold_ino = 0;
  // The screener's own names mapped into the folder (host_path.h), each
  // followed by "/".
  std::string own_names;
  // The uploads taken into this batch's folder and not back or published.
  std::vector<recorded_upload> uploads;
  // Folders of earlier batches or runs that still hold uploads which could
  // not go back: recorded until they are back, tried again by every run.
  std::vector<recorded_folder> kept;
  std::string written_record;  // what the state file holds now
  // The pinned upload.
  bool pinned = false;
  std::string name;
  int file_fd = -1;  // read-only, holding the lease while watching
  dev_t dev = 0;
  ino_t ino = 0;
  bool watching = false;
  bool changed = false;
  // The re-comment's new end, offered and not written (end_journal.h):
  // what the file holds from offered_at on, as the screener reads it.
  bool offered = false;
  uint64_t offered_at = 0;
  std::string offered_end;
};

// The one pin of this process (upload_pin_folder_posix.cpp).
extern pin_state the_pin;

std::string errno_text(int err);
void close_fd(int& fd);
void set_text(short_string<255>& target, const std::string& text);
// True when dir_fd holds an entry named name, compared without case as DOS
// does.
bool name_taken(int dir_fd, const std::string& name);
// "FOO~1.ZIP", "FOO~2.ZIP"...: the n-th free-name candidate for name.
std::string numbered_name(const std::string& name, int n);
// Moves name from the private folder into the target directory, never
// replacing anything; put_as receives the name it got.
bool put_back_into_target(int hold_fd, int target_fd, const std::string& name, std::string& put_as);
void sync_folder_of(const std::string& host_path);
// The whole record (the kept folders, and this batch's folder with its
// uploads) replaces the state file: written new, flushed, renamed over
// it, so a stop at any moment leaves the old record or the new one whole.
// No folder left removes the state file. A record that would not change is
// not written.
bool write_record(std::string& error);
// Empties the folder open as fd through handles that follow no link:
// files and links are deleted, folders emptied the same way and removed;
// the entries named in keep stay. False with errno set on the first entry
// that cannot go.
bool clear_folder(int fd, const std::vector<std::string>& keep);
// Puts back the old end of every file in the folder whose end rewrite was
// stopped halfway (end_journal.h).
void settle_end_journals(const std::string& folder_host, int folder_fd);
// For a file open at fd: the new end the pinned upload reads with, when fd
// is that upload and its re-comment was offered (else null).
const std::string* offered_end_of(int fd, uint64_t& at);

}  // namespace pin_detail

#endif
