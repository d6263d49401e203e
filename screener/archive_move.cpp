#include "screener/archive_move.h"

#include <cstdint>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"

const char insufficient_space_message[] =
    "Warning! Insufficient drive space in target directory-halting!";
const char disk_write_error_message[] = "Danger! Disk-write error-halting!!!";

namespace {

byte_file source;
byte_file copy;
char buffer[move_buffer_size];
short_string<255> copy_name;

void check(int error, int source_line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, source_line);
}

}  // namespace

void make_hidden_copy_name(const short_string<255>& path, short_string<255>& hidden) {
  int name_start = 0;
  for (int i = 0; i < path.length; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') name_start = i + 1;
  hidden.assign(path.text, name_start);
  hidden.append(".");
  hidden.append(path.text + name_start, path.length - name_start);
}

void move_archive(const short_string<255>& drive_letter, const short_string<255>& source_path,
                  const short_string<255>& destination_path) {
  // An empty letter gives drive 0 - 64, which names no drive.
  char letter = drive_letter.empty() ? '\0' : drive_letter[0];
  int drive = static_cast<unsigned char>(upper_case(letter)) - 64;
  int32_t free_bytes = static_cast<int32_t>(disk_free(drive));
  if (free_bytes < free_space_threshold) {
    console_write_line(insufficient_space_message);
    end_process(0);
  }

  // The copy stays under a hidden name until it is complete and on the disk,
  // so the destination never shows a partial archive under its real name.
  make_hidden_copy_name(destination_path, copy_name);
  source = byte_file{};
  copy = byte_file{};
  check(byte_open_existing(source, source_path.c_str()), __LINE__);
  check(byte_create(copy, copy_name.c_str()), __LINE__);

  for (;;) {
    int read = 0;
    check(byte_read(source, buffer, move_buffer_size, read), __LINE__);
    if (read == 0) break;
    int written = 0;
    check(byte_write(copy, buffer, read, written), __LINE__);
    if (written < read) {
      console_write_line(disk_write_error_message);
      check(byte_close(copy), __LINE__);
      check(delete_file(copy_name.c_str()), __LINE__);
      check(byte_close(source), __LINE__);
      end_process(0);
    }
  }

  check(byte_sync(copy), __LINE__);
  check(byte_close(source), __LINE__);
  check(byte_close(copy), __LINE__);
  check(rename_file(copy_name.c_str(), destination_path.c_str()), __LINE__);
  check(sync_directory_of(destination_path.c_str()), __LINE__);
  check(delete_file(source_path.c_str()), __LINE__);
}
