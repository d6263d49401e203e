// The console: the keyboard and the screen, not the redirectable standard
// handles.
//
// The console is the controlling terminal (/dev/tty) when there is one,
// else standard input and standard output. Input is line-buffered with one
// pending buffer shared by line reads and character reads: when nothing is
// pending, a read waits for the operator to type a line (with echo and
// backspace editing) and press Enter; the line and its line end (CR LF)
// become pending. Nothing is read past the line end (one byte at a time):
// what follows on standard input stays there for the next reader, a text
// file opened on standard input included. On a terminal the console works
// in non-canonical mode so that key_pressed sees a key at once; the
// terminal's own mode is restored while a child runs and on every way out,
// and lent with Ctrl-Z as the end of the text while standard input that is
// the terminal is read as a text file.
// Every failure here (a write that fails, the end of console input met by
// console_read_line or console_read_char) is an I/O failure stop: a read
// never returns an endless run of empty answers.
// The end of console input is a hang-up of the terminal, the terminal's
// end-of-file key (normally Ctrl-D) typed on an empty line, or the end of
// standard input (or a closed standard input); a read that meets it stops
// with error 103. Without a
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

// Writes length bytes of text and a line end (CON opened as a text file).
void console_write_text_line(const char* text, int length);

// Takes the whole pending line (waiting for one when none is pending),
// without its line end, cut to 255.
void console_read_line(short_string<255>& line);

// Takes the next pending character (waiting for a line when none is
// pending); the line end is read as CR, then LF.
char console_read_char();

// The same reads for a caller that has its own answer to the end of
// console input: false there (line empty, c '\0'), and nothing stops. A
// last line without its line end is still a line.
bool console_try_read_line(short_string<255>& line);
bool console_try_read_char(char& c);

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

// Standard input is shared by the console (without a terminal) and the
// text files opened on it, and a pipe cannot give back what was read: so
// they read it through here, and what one of them read but did not take (a
// text file's look at what follows its last line, the key the key test
// saw) is read first by the next. console_read_standard_input is read(2)
// on standard input after those bytes: the count, 0 at the end, -1 with
// errno. At most 4 bytes are given back; more are dropped.
int console_read_standard_input(char* buffer, int size);
void console_give_back_standard_input(const char* bytes, int count);

// For a text file reading standard input that is the terminal, from its
// open to its close: the terminal's own mode (its echo, editing and Ctrl-D)
// except that Ctrl-Z ends the text as in DOS: it hands the typed line over
// at once, reaches the reader as the character 26 (which ends a text) and
// never suspends the program. console_take_terminal ends it, and so does
// every way out. Harmless without a terminal.
void console_lend_terminal_for_text();

#endif
