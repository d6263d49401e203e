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
};

// Opens an existing file with read-write access. 0, 2, 3, 4, 5 (read-only,
// a directory, denied).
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

#endif
