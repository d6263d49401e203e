// Byte files and file deletion and renaming.
//
// Names are cut to 79 characters. Descriptors are close-on-exec and never 0
// to 2. DOS refuses to open read-write, to create over, to delete or to
// rename a read-only file (error 5); the layer checks the attribute itself,
// so the rule holds for root too.
#ifndef VORKELT_PLATFORM_BYTE_FILE_H
#define VORKELT_PLATFORM_BYTE_FILE_H

struct byte_file {
  int fd = -1;
  bool is_open = false;
  // The pinned upload whose re-comment is offered, not written: from
  // new_end_at on it reads as its new end (upload_pin.h).
  const char* new_end = nullptr;
  long long new_end_at = 0;
  long long new_end_size = 0;
  long long position = 0;
  // An unnamed file (byte_create_unnamed): the folder it is to be named in.
  int folder_fd = -1;
};

// Opens an existing file with read-write access. 0, 2, 3, 4, 5 (read-only,
// a directory, denied). The pinned upload reads as the re-comment left it,
// also when the new end is still only offered.
int byte_open_existing(byte_file& file, const char* name);

// Opens an existing file for reading only (the stand-ins and checks).
// 0, 2, 3, 4, 5.
int byte_open_read(byte_file& file, const char* name);

// Creates a file, truncating an existing one. 0, 3, 4, 5.
int byte_create(byte_file& file, const char* name);

// Reads up to count bytes; transferred is 0 at the end. 0, 103, 5.
int byte_read(byte_file& file, void* buffer, int count, int& transferred);

// Writes count bytes. A full disk (ENOSPC, EDQUOT) is no error: transferred
// then tells how many bytes were stored. Other failures are errors.
// 0, 103, 5.
int byte_write(byte_file& file, const void* buffer, int count, int& transferred);

// Flushes the file's data to the disk (fsync). 0, 103, 5.
int byte_sync(byte_file& file);

// 0, 103 (not open), or a close error.
int byte_close(byte_file& file);

// Deletes a file. 0, 2, 3, 5 (read-only, a directory, denied).
int delete_file(const char* name);

// Renames a file, replacing an existing file of the new name (which must not
// be read-only or a directory) atomically. Both on the same host file
// system. 0, 2, 3, 5 (also for names on different file systems).
int rename_file(const char* old_name, const char* new_name);

// Flushes the directory that holds name to the disk, so a rename in it
// survives a crash. 0, 2, 3, 5.
int sync_directory_of(const char* name);

// ---- Names others may have planted ----
// A directory others can write (the target directory) may hold, under a
// name this program is about to use, a link to a file elsewhere, a FIFO
// that would block the open, a hard link or someone else's file. The
// operations below never follow a link at the name and never wait on a
// FIFO or device, and they empty nothing that is not provably this
// program's own: a regular file with one link, owned by the effective user
// (a leftover of an earlier run). Anything else holding the name is error
// 80. Names match without regard to case, as everywhere in the layer.

// 0 when nothing holds name or a file of this program's own does; 80 when
// anything else holds it (a directory too); 3 from the path walk.
int check_own_name(const char* name);

// Creates a file under a name nothing holds (O_EXCL): whatever stands
// there, a link included, is neither followed nor touched. 0, 3, 4, 5, 80.
int byte_create_new(byte_file& file, const char* name);

// For a hidden name of this program's own (a move's copy), spelt exactly:
// a leftover of this program's own under exactly that name is deleted and
// the file made new (O_EXCL); anything else holding the name, a link
// included, is left alone and gives 80. A name that differs only in case is
// another file, never looked for: DOS does not list hidden names, and the
// look would read the whole directory. 0, 3, 4, 5, 80.
int byte_create_fresh_exact(byte_file& file, const char* name);

// Creates a file under a free name (O_EXCL), or empties one of this
// program's own. 0, 3, 4, 5 (read-only, a directory), 80.
int byte_create_own(byte_file& file, const char* name);

// Opens an existing regular file with one link, whoever owns it, with
// read-write access. 0, 2, 3, 4, 5 (read-only, a directory), 80 (a link, a
// FIFO, a device, a socket, a file with more than one link).
int byte_open_plain(byte_file& file, const char* name);

// Opens an existing file of this program's own for reading.
// 0, 2, 3, 4, 5 (a directory), 80.
int byte_open_own_read(byte_file& file, const char* name);

// byte_open_own_read for the file whose name is spelt exactly so, letter
// case included: a file whose name matches only without regard to case
// gives 2.
int byte_open_own_exact(byte_file& file, const char* name);

// A move's copy that has no name until it is complete and on the disk: an
// unnamed file (O_TMPFILE) in the folder of name, held by its handle, so
// nobody can open it, swap it or plant anything under a name of it in the
// meantime, and a stop leaves nothing behind. 0, 3, 4, 5; 1 where the file
// system has no unnamed files (or VORKELT_NO_UNNAMED_COPY is set, to try
// the other way), and the caller then uses a hidden name of its own.
int byte_create_unnamed(byte_file& file, const char* name);

// Deletes the file spelt exactly name when it is this program's own (a
// regular file with one link, owned by the effective user: a hidden copy a
// stopped run left); anything else under the name is left alone. 0 when
// nothing of ours is left there, 80 when something else holds the name, 3.
int delete_own_exact(const char* name);

// Gives the unnamed file open in file the last name of name, in the folder
// it was made in, never replacing anything: 80 when anything holds the
// name, also under a spelling that differs only in case (the link itself
// refuses the exact name). The file stays open. 0, 3, 5, 80, 103.
int byte_publish_new(byte_file& file, const char* name);

// Renames a file without ever replacing one: 80 when anything holds the
// new name, also under a spelling that differs only in case. The rename
// itself refuses the exact name (renameat2 RENAME_NOREPLACE, or link and
// unlink where the file system lacks it), so nothing that appears under it
// at the last moment is lost. 0, 2, 3, 5 (the old name read-only, names on
// different file systems), 80.
int rename_file_new(const char* old_name, const char* new_name);

#endif
