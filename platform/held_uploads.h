// Uploads the screener held, remembered across runs.
//
// Every run would otherwise screen, re-comment and log every held upload
// again: under cron the log grows by the same entries all day, and since a
// run takes at most 254 archives of a type, enough held or junk uploads of
// one type would keep every later upload of that type from ever being
// screened. A held upload is remembered by its identity, size and times as
// it stands after its chain; while it stays exactly so, later runs pass it
// over. Any change to it (a new upload under its name included) makes it
// new again. Removing the record file asks for a fresh look at all of them.
#ifndef VORKELT_PLATFORM_HELD_UPLOADS_H
#define VORKELT_PLATFORM_HELD_UPLOADS_H

// Names the record file (a DOS path) and reads it. 0, or the DOS error of
// the name's resolution; a missing or unreadable file is no record.
int held_setup(const char* dos_record_path);

// True when dos_name (in the current directory) is a held upload that has
// not changed since it was held.
bool held_unchanged(const char* dos_name);

// Remembers dos_name as held, as it stands now; forgets whatever was
// remembered under that name when it is not a regular file.
void held_remember(const char* dos_name);

// Forgets dos_name.
void held_forget(const char* dos_name);

#endif
