// Text files with DOS rules.
//
// Writing: every line ends with CR LF; each line is written at once (no
// buffering across calls), so the console and a log on standard output keep
// their order. A write that stores fewer bytes than asked (full disk) is
// error 101.
// Reading: a line ends at its CR; a LF directly after the CR belongs to the
// line end; a LF anywhere else is an ordinary character (but on the
// terminal, whose lines end with LF, a LF ends the line); Ctrl-Z (26) or the
// physical end ends the text. A line longer than 255 characters is cut, the
// rest of it skipped.
// Names are cut to 79 characters. The empty name is standard input (read)
// or standard output (create, append): such an open always succeeds and the
// close leaves the standard handle open. Descriptors are close-on-exec and
// never 0 to 2.
// The DOS devices NUL and CON (text_device_named) are taken by
// text_open_read, text_create and text_open_append, the opens of names an
// operator gives (the comment file, the log, a configuration named at its
// prompt): NUL reads as empty and swallows writes, CON is the console. The
// *_own opens, which every name made from an upload goes through, never
// take a device: such a name stays an ordinary file.
#ifndef VORKELT_PLATFORM_TEXT_FILE_H
#define VORKELT_PLATFORM_TEXT_FILE_H

#include "platform/short_string.h"

enum text_device { no_device = 0, nul_device = 1, con_device = 2 };

struct text_file {
  int fd = -1;
  int device = no_device;  // text_device: NUL or CON instead of a file
  int mode = 0;            // 0 not open, 1 reading, 2 writing
  bool standard = false;   // a standard handle, never closed
  bool terminal = false;   // reading the terminal: its own mode from open to close
  bool ended = false;      // Ctrl-Z or the physical end has been met
  bool skip_lf = false;    // a CR ended the last line; a LF next belongs to it
  int position = 0;        // next unread byte of buffer
  int filled = 0;          // bytes held in buffer
  char buffer[512] = {};
};

// The device a name stands for: its last component, with any extension
// and trailing blanks or dots, is NUL or CON in any case, and the
// directories in front of it (if any) exist. Else no_device.
text_device text_device_named(const char* name);

// Opens an existing file for reading. 0, 2, 3, 4, 5 (a directory, denied).
int text_open_read(text_file& file, const char* name);

// Creates a file, emptying an existing one. 0, 3, 4, 5 (a directory, an
// existing read-only file, denied).
int text_create(text_file& file, const char* name);

// Creates a file the way byte_create_own does (byte_file.h): under a free
// name, or emptying a file of this program's own; a link is never
// followed, nothing else is replaced. 0, 3, 4, 5 (a directory, an existing
// read-only file, denied), 80 (taken by anything else).
int text_create_own(text_file& file, const char* name);

// Opens an existing file of this program's own for reading
// (byte_open_own_read). 0, 2, 3, 4, 5 (a directory), 80.
int text_open_read_own(text_file& file, const char* name);

// Opens an existing file for appending; first cuts it at the first Ctrl-Z
// within its last 128 bytes. Only a regular file with one link is opened
// (byte_open_plain): a link at the name is never followed nor a FIFO waited
// on. 0, 2 (missing), 3, 4, 5 (read-only, a directory, denied), 80 (a link,
// a FIFO, a device, a file with more than one link).
int text_open_append(text_file& file, const char* name);

// Reads one line into line (cut to its bound, the rest of the line skipped)
// and moves to the start of the next line. At the end of the text the line
// is empty and the result 0. 0, 103 (not open for reading), or a read error.
int text_read_line(text_file& file, short_string<255>& line);

// Sets at_end when no more text follows: the next byte is Ctrl-Z or the
// physical end. May have to read ahead (and so wait on a terminal or pipe).
// 0, 103, or a read error.
int text_at_end(text_file& file, bool& at_end);

// Writes length bytes of text and CR LF. 0, 101 (short write), 103 (not
// open for writing), or a write error.
int text_write_line(text_file& file, const char* text, int length);
template <int N>
int text_write_line(text_file& file, const short_string<N>& line) {
  return text_write_line(file, line.text, line.length);
}

// Closes the file (a standard handle stays open). 0, 103 (not open), or a
// close error.
int text_close(text_file& file);

#endif
