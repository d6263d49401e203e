#include "screener/archive_move.h"

#include <cstdint>
#include <cstring>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/file_attributes.h"
#include "platform/shown_text.h"
#include "platform/upload_pin.h"
#include "screener/log_note.h"
#include "screener/screener_state.h"

const char insufficient_space_message[] = "Warning! Insufficient drive space in target directory-halting!";
const char disk_write_error_message[] = "Danger! Disk-write error-halting!!!";
const char name_taken_text[] = " not moved: a file of that name (in any letter case) is already in ";
const char copy_name_taken_text[] = ", the name of its copy, is held by something not the screener's own";

namespace {

const char not_moved_joint[] = " not moved: ";

// One move's files and its one copy buffer.
struct move_files {
  byte_file source;
  byte_file copy;
  byte_file published;
  char buffer[move_buffer_size];
  // Only for telling a published copy from the source, never for the copy.
  char published_buffer[move_buffer_size];
  short_string<255> copy_name;
};

void check(int error, int source_line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, source_line);
}

int last_name_start(const short_string<255>& path) {
  int start = 0;
  for (int i = 0; i < path.length; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
  return start;
}

// Which name a move found taken.
enum taken_name { destination_taken, copy_taken };

// "FOO.ZIP not moved: ..." with the archive's and the destination's names
// taken from destination_path; said on the console and kept for the log.
void hold(const move_files& files, const short_string<255>& destination_path, taken_name taken) {
  int start = last_name_start(destination_path);
  // Shown as DOS shows names; the file keeps its host name.
  show_name(destination_path.text + start, destination_path.length - start, held_reason);
  if (taken == copy_taken) {
    // The copy's name holds the upload's bytes, in their case as stored.
    short_string<255> shown_copy;
    show_text(files.copy_name, shown_copy);
    held_reason.append(not_moved_joint);
    held_reason.append(shown_copy);
    held_reason.append(copy_name_taken_text);
  } else {
    held_reason.append(name_taken_text);
    // The directory as given, without the separator before the name (a
    // drive's root keeps its own).
    int end = start;
    if (end > 0 && (destination_path[end - 1] == '\\' || destination_path[end - 1] == '/')) --end;
    if (end > 0 && destination_path[end - 1] == ':') ++end;
    held_reason.append(destination_path.text, end);
  }
  console_write_line(held_reason);
}

// A run stopped between the rename and the deletion of the source leaves
// the archive published and still waiting: the screener's own file under
// exactly the destination's name with exactly the source's bytes. Anything
// else under the name is someone else's, to be left alone.
bool already_published(move_files& files, const short_string<255>& source_path,
                       const short_string<255>& destination_path) {
  byte_file& source = files.source;
  byte_file& published = files.published;
  if (byte_open_own_exact(published, destination_path.c_str()) != dos_ok) return false;
  check(byte_open_existing(source, source_path.c_str()), __LINE__);
  bool same = true;
  for (;;) {
    int from_source = 0;
    int from_published = 0;
    check(byte_read(source, files.buffer, move_buffer_size, from_source), __LINE__);
    check(byte_read(published, files.published_buffer, move_buffer_size, from_published), __LINE__);
    if (from_source != from_published ||
        std::memcmp(files.buffer, files.published_buffer, static_cast<size_t>(from_source)) != 0) {
      same = false;
      break;
    }
    if (from_source == 0) break;
  }
  // The stopped run may not have got its copy onto the disk yet.
  if (same) check(byte_sync(published), __LINE__);
  check(byte_close(source), __LINE__);
  check(byte_close(published), __LINE__);
  return same;
}

}  // namespace

void make_hidden_copy_name(const short_string<255>& path, short_string<255>& hidden) {
  int name_start = last_name_start(path);
  hidden.assign(path.text, name_start);
  hidden.append(".");
  hidden.append(path.text + name_start, path.length - name_start);
}

bool move_archive(const short_string<255>& drive_letter, const short_string<255>& source_path,
                  const short_string<255>& destination_path) {
  // An empty letter gives drive 0 - 64, which names no drive.
  char letter = drive_letter.empty() ? '\0' : drive_letter[0];
  int drive = static_cast<unsigned char>(upper_case(letter)) - 64;
  int32_t free_bytes = static_cast<int32_t>(disk_free(drive));
  if (free_bytes < free_space_threshold) {
    stop_run(insufficient_space_message);
  }

  // The copy has no name until it is complete and on the disk, so the
  // destination never shows a partial archive, nobody can swap it or
  // plant anything under a name of it meanwhile, and a stop leaves
  // nothing behind. Where the file system has no unnamed files it stays
  // under a hidden name instead: always a new file (a partial copy a
  // stopped run of ours left goes first; a link or anything else under the
  // name is left alone).
  move_files files;
  short_string<255>& copy_name = files.copy_name;
  make_hidden_copy_name(destination_path, copy_name);
  byte_file& source = files.source;
  byte_file& copy = files.copy;
  check(byte_open_existing(source, source_path.c_str()), __LINE__);
  int created = byte_create_unnamed(copy, destination_path.c_str());
  bool unnamed = created == dos_ok;
  // A hidden copy a stopped run left goes, as it would before a hidden
  // copy of this run; anything else under that name is not in the way.
  if (unnamed) {
    int leftover = delete_own_exact(copy_name.c_str());
    if (leftover != dos_file_exists) check(leftover, __LINE__);
  }
  if (created == dos_invalid_function) created = byte_create_fresh_exact(copy, copy_name.c_str());
  if (created == dos_file_exists) {
    check(byte_close(source), __LINE__);
    hold(files, destination_path, copy_taken);
    return false;
  }
  check(created, __LINE__);

  for (;;) {
    int read = 0;
    check(byte_read(source, files.buffer, move_buffer_size, read), __LINE__);
    if (read == 0) break;
    int written = 0;
    check(byte_write(copy, files.buffer, read, written), __LINE__);
    if (written < read) {
      check(byte_close(copy), __LINE__);
      if (!unnamed) check(delete_file(copy_name.c_str()), __LINE__);
      check(byte_close(source), __LINE__);
      stop_run(disk_write_error_message);
    }
  }

  check(byte_sync(copy), __LINE__);
  check(byte_close(source), __LINE__);
  // The upload is watched for writers until here: one that came while the
  // copy was read may have changed the bytes it holds, which then are not
  // the bytes that were scanned and tested. The copy goes and the upload
  // stays; the caller says why.
  if (pin_changed()) {
    check(byte_close(copy), __LINE__);
    if (!unnamed) check(delete_file(copy_name.c_str()), __LINE__);
    return false;
  }
  // A published file is never replaced: not by an upload of the same name,
  // not by a case twin of it (the DOS side sees one name). The name is
  // looked at once, by the link or rename that would take it: a look means
  // reading the whole destination directory, which in a file area holds
  // thousands.
  int renamed = dos_ok;
  if (unnamed) {
    renamed = byte_publish_new(copy, destination_path.c_str());
    check(byte_close(copy), __LINE__);
  } else {
    check(byte_close(copy), __LINE__);
    renamed = rename_file_new(copy_name.c_str(), destination_path.c_str());
  }
  if (renamed == dos_file_exists) {
    if (!unnamed) check(delete_file(copy_name.c_str()), __LINE__);
    if (!already_published(files, source_path, destination_path)) {
      hold(files, destination_path, destination_taken);
      return false;
    }
    check(sync_directory_of(destination_path.c_str()), __LINE__);
    check(delete_file(source_path.c_str()), __LINE__);
    return true;
  }
  check(renamed, __LINE__);
  check(sync_directory_of(destination_path.c_str()), __LINE__);
  check(delete_file(source_path.c_str()), __LINE__);
  return true;
}
