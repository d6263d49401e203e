// The console: the keyboard and the screen, not the redirectable standard
// handles.
//
// The console is the controlling terminal (/dev/tty) when there is one,
// else standard input and standard output. Input is line-buffered with one
// pending buffer shared by line reads and character reads: when nothing is
// pending, a read waits for the operator to type a line (with echo and
// backspace editing) and press Enter; the line and its line end (CR LF)
// become pending. On a terminal the console works in non-canonical mode so
// that key_pressed sees a key at once; the terminal's own mode is restored
// while a child runs, while standard input that is the terminal is read as a
// text file, and on every way out.
// Every failure here (a write that fails, the end of console input met by a
// read) is an I/O failure stop: a read never returns an endless run of
// empty answers.
// The end of console input is a hang-up of the terminal, the terminal's
// end-of-file key (normally Ctrl-D) typed on an empty line, or the end of
// standard input; a read that meets it stops with error 103. Without a
// terminal a LF or CR LF ends a line, nothing is echoed, and a last line
// without its end is still a line. Lines are written with LF (the
// terminal's output processing makes it CR LF).
#ifndef VORKELT_PLATFORM_CONSOLE_H
#define VORKELT_PLATFORM_CONSOLE_H

#include "platform/short_string.h"

void console_start();

// Writes text and a line end.
void console_write_line(const char* text);
template <int N>
void console_write_line(const short_string<N>& line) {
  console_write_line(line.c_str());
}

// Takes the whole pending line (waiting for one when none is pending),
// without its line end, cut to 255.
void console_read_line(short_string<255>& line);

// Takes the next pending character (waiting for a line when none is
// pending); the line end is read as CR, then LF.
char console_read_char();

// True when a key is pending or typed; neither waits nor consumes. False at
// the end of console input.
bool console_key_pressed();

void console_clear_screen();
void console_pause(int milliseconds);
char upper_case(char c);

// For the platform layer: puts the terminal back into its own mode (before a
// child runs, at exit) and takes it again afterwards. Harmless without a
// terminal.
void console_release_terminal();
void console_take_terminal();

#endif
