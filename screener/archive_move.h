// Moving an archive that passed into the destination directory.
#ifndef VORKELT_SCREENER_ARCHIVE_MOVE_H
#define VORKELT_SCREENER_ARCHIVE_MOVE_H

#include "platform/short_string.h"

extern const char insufficient_space_message[];
extern const char disk_write_error_message[];
extern const char name_taken_text[];
extern const char copy_name_taken_text[];

// Free bytes the destination drive must have for a move to start.
constexpr long free_space_threshold = 1500000;
// The copy goes through one buffer of this many bytes.
constexpr int move_buffer_size = 1000;

// Tests the free space on the drive named by the first character of
// drive_letter, copies source_path into an unnamed file in the folder of
// destination_path (a hidden name beside it where the file system has no
// unnamed files), flushes it, gives it destination_path's name and deletes
// the source. True after a complete move.
//
// Nothing in the destination is ever replaced. False when the archive is
// held: a file of the destination's name, compared without regard to case,
// is there (the final link or rename refuses the name), or the hidden name
// holds something that is not the screener's own. held_reason then names the archive and the destination, a console
// line says the same, the source stays where it was and no copy is left.
// False as well, with held_reason left empty, when the pinned upload was
// changed by someone else before its copy was on the disk (upload_pin.h):
// the copy is deleted and the source stays.
// One file of that name counts as the archive already moved: the screener's
// own file under exactly that name with exactly the source's bytes, which a
// run stopped between the rename and the deletion leaves; the move then
// just deletes the source.
//
// Too little space and a full disk are orderly stops (the source stays
// complete, nothing appears under destination_path), every other failure
// an I/O failure stop.
bool move_archive(const short_string<255>& drive_letter, const short_string<255>& source_path,
                  const short_string<255>& destination_path);

// The hidden name the copy is written under where it cannot be unnamed: "." put in front of the last
// name of path ("D:\PUB\FOO.ZIP" gives "D:\PUB\.FOO.ZIP").
void make_hidden_copy_name(const short_string<255>& path, short_string<255>& hidden);

#endif
