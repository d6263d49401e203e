// The console on a Linux host.
//
// On a terminal the console keeps it in non-canonical mode without echo, so
// that console_key_pressed sees a key at once; the line editing (echo,
// backspace) is ours. The terminal's end-of-file key (normally Ctrl-D)
// typed on an empty line ends console input, as a hang-up of the terminal
// does. Without a terminal, input comes from standard input (LF or CR LF
// ends a line) and nothing is echoed. Input is read one byte at a time:
// standard input is shared with the text files that read it (a
// configuration or comment typed or piped in), and a pipe cannot give back
// what was read past a line. Lines are written with LF: the terminal's
// output processing turns it into CR LF, and a console captured on standard
// output stays an ordinary host text.
#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/dos_error.h"

namespace {

// The whole pending line with its line end: 255 characters and CR LF.
constexpr int pending_size = 257;
// Bytes read from the keyboard and not yet taken into a line: the key that
// console_key_pressed saw, or what a text file on standard input gave back.
// Filled one byte at a time.
constexpr int typed_size = 4;

const unsigned char ctrl_z = 26;

enum terminal_mode { own_mode_set, our_mode_set, text_mode_set };

struct console_state {
  bool started = false;
  int in_fd = 0;
  int out_fd = 1;
  bool terminal = false;
  terminal_mode mode = own_mode_set;
  bool ended = false;  // the end of console input has been met
  struct termios own_mode {};
  struct termios our_mode {};
  struct termios text_mode {};
  char pending[pending_size] = {};
  int pending_start = 0;
  int pending_end = 0;
  char typed[typed_size] = {};
  int typed_start = 0;
  int typed_end = 0;
};

console_state console;

// What a text file on standard input that is a terminal read but did not
// take; without a terminal the console's typed bytes serve.
char stdin_back[typed_size];
int stdin_back_start = 0;
int stdin_back_end = 0;

void write_all(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(console.out_fd, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      io_failure_stop(dos_error_from_errno(errno));
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void write_text(const char* text) { write_all(text, strlen(text)); }

// tcsetattr from a background process group raises SIGTTOU and would stop
// the process; with SIGTTOU blocked the change simply happens. Only
// async-signal-safe calls, as the fatal-signal handlers use it.
void set_terminal_mode(const struct termios& mode) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  while (tcsetattr(console.in_fd, TCSADRAIN, &mode) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Moves whatever can be read without waiting into the typed buffer; with
// wait set, waits for at least one byte. Sets ended at the end of input.
void read_typed(bool wait) {
  if (console.ended || console.typed_end == typed_size) return;
  if (!wait) {
    struct pollfd p = {console.in_fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return;
  }
  ssize_t n;
  while ((n = read(console.in_fd, console.typed + console.typed_end, 1)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    console.typed_end += static_cast<int>(n);
  } else if (n == 0 || errno == EIO || errno == EBADF) {
    // EIO: the terminal has hung up. EBADF: standard input is closed, as
    // under some job schedulers; no key can come from it.
    console.ended = true;
  } else {
    io_failure_stop(dos_error_from_errno(errno));
  }
}

bool next_typed(char& c) {
  if (console.typed_start == console.typed_end) {
    console.typed_start = console.typed_end = 0;
    read_typed(true);
    if (console.typed_start == console.typed_end) return false;
  }
  c = console.typed[console.typed_start++];
  return true;
}

bool is_eof_key(char c) {
  return console.terminal && console.own_mode.c_cc[VEOF] != _POSIX_VDISABLE &&
         static_cast<unsigned char>(c) == console.own_mode.c_cc[VEOF];
}

// Waits for a whole line and makes it pending with CR LF; false at the end
// of console input, with nothing pending.
bool fill_pending() {
  char line[255];
  int length = 0;
  bool ended_line = false;
  char c;
  while (!ended_line) {
    if (!next_typed(c)) {
      if (length > 0 && !console.terminal) break;  // a last line without its end
      return false;
    }
    if (console.terminal) {
      if (c == '\r' || c == '\n') {
        write_text("\n");
        ended_line = true;
      } else if (c == 0x7f || c == '\b') {
        if (length > 0) {
          --length;
          write_text("\b \b");
        }
      } else if (is_eof_key(c)) {
        if (length == 0) {
          console.ended = true;
          return false;
        }
      } else if ((static_cast<unsigned char>(c) >= 32 || c == '\t') && length < 255) {
        line[length++] = c;
        write_all(&c, 1);
      }
    } else if (c == '\n') {
      if (length > 0 && line[length - 1] == '\r') --length;
      ended_line = true;
    } else if (length < 255) {
      line[length++] = c;
    }
    // else: the rest of an overlong line is skipped, as a text line would be.
  }
  memcpy(console.pending, line, static_cast<size_t>(length));
  console.pending[length] = '\r';
  console.pending[length + 1] = '\n';
  console.pending_start = 0;
  console.pending_end = length + 2;
  return true;
}

void ensure_started() {
  if (!console.started) console_start();
}

}  // namespace

void console_start() {
  if (console.started) return;
  console.started = true;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    // Never hold 0 to 2: closing standard input must not close the console.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = high;
  }
  struct termios mode;
  if (fd >= 0 && tcgetattr(fd, &mode) == 0) {
    console.in_fd = console.out_fd = fd;
    console.terminal = true;
    console.own_mode = mode;
    console.our_mode = mode;
    console.our_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    console.our_mode.c_lflag |= ISIG;
    console.our_mode.c_oflag |= OPOST | ONLCR;
    console.our_mode.c_cc[VMIN] = 1;
    console.our_mode.c_cc[VTIME] = 0;
    // Ctrl-Z is an ordinary key here; suspending would leave our mode behind.
    console.our_mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    // Text typed as a file (a configuration or comment from standard input)
    // is edited by the terminal itself; Ctrl-Z there is the DOS end of the
    // text: it hands the line over at once and reaches the reader as the
    // character 26, instead of suspending us with the terminal half ours.
    console.text_mode = mode;
    console.text_mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    console.text_mode.c_cc[VEOL] = ctrl_z;
    atexit(console_release_terminal);
    console_take_terminal();
  } else {
    if (fd >= 0) close(fd);
    console.in_fd = 0;
    console.out_fd = 1;
  }
}

void console_write_line(const char* text) {
  // One write for the whole line, so that lines of several writers on one
  // terminal never interleave within a line.
  console_write_text_line(text, static_cast<int>(strlen(text)));
}

void console_write_text_line(const char* text, int length) {
  ensure_started();
  if (length < 0) length = 0;
  char buffer[512];
  if (length < static_cast<int>(sizeof buffer)) {
    memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\n';
    write_all(buffer, static_cast<size_t>(length) + 1);
  } else {
    write_all(text, static_cast<size_t>(length));
    write_all("\n", 1);
  }
}

bool console_try_read_line(short_string<255>& line) {
  ensure_started();
  line.clear();
  if (console.pending_start == console.pending_end && !fill_pending()) return false;
  // The line end is the last two pending bytes (or what a character read
  // left of them); a CR within the line is an ordinary character.
  int end = console.pending_end - 2;
  if (end < console.pending_start) end = console.pending_start;
  line.assign(console.pending + console.pending_start, end - console.pending_start);
  console.pending_start = console.pending_end = 0;
  return true;
}

bool console_try_read_char(char& c) {
  ensure_started();
  c = '\0';
  if (console.pending_start == console.pending_end && !fill_pending()) return false;
  c = console.pending[console.pending_start++];
  if (console.pending_start == console.pending_end) console.pending_start = console.pending_end = 0;
  return true;
}

// The end of console input is an I/O failure stop here: a read never
// returns an endless run of empty answers.
void console_read_line(short_string<255>& line) {
  if (!console_try_read_line(line)) io_failure_stop(dos_file_not_open);
}

char console_read_char() {
  char c;
  if (!console_try_read_char(c)) io_failure_stop(dos_file_not_open);
  return c;
}

bool console_key_pressed() {
  ensure_started();
  if (console.pending_start != console.pending_end) return true;
  if (console.typed_start == console.typed_end) {
    console.typed_start = console.typed_end = 0;
    read_typed(false);
  }
  if (console.typed_start == console.typed_end) return false;
  // The end-of-file key is no key: it ends console input.
  if (is_eof_key(console.typed[console.typed_start])) return false;
  return true;
}

void console_clear_screen() {
  ensure_started();
  if (console.terminal) write_text("\x1b[H\x1b[2J");
}

void console_pause(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec left = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

char upper_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

int console_read_standard_input(char* buffer, int size) {
  if (size <= 0) return 0;
  // Without a terminal the console's own bytes are standard input's.
  char* held = console.terminal ? stdin_back : console.typed;
  int& start = console.terminal ? stdin_back_start : console.typed_start;
  int& end = console.terminal ? stdin_back_end : console.typed_end;
  if (start < end) {
    int n = end - start < size ? end - start : size;
    memcpy(buffer, held + start, static_cast<size_t>(n));
    start += n;
    if (start == end) start = end = 0;
    return n;
  }
  if (!console.terminal && console.ended) return 0;
  ssize_t n;
  while ((n = read(0, buffer, static_cast<size_t>(size))) < 0 && errno == EINTR) {
  }
  return static_cast<int>(n);
}

void console_give_back_standard_input(const char* bytes, int count) {
  char* held = console.terminal ? stdin_back : console.typed;
  int& start = console.terminal ? stdin_back_start : console.typed_start;
  int& end = console.terminal ? stdin_back_end : console.typed_end;
  int kept = end - start;
  if (count <= 0 || kept + count > typed_size) return;  // never more than a look ahead
  memmove(held + count, held + start, static_cast<size_t>(kept));
  memcpy(held, bytes, static_cast<size_t>(count));
  start = 0;
  end = kept + count;
}

void console_release_terminal() {
  if (!console.terminal || console.mode == own_mode_set) return;
  console.mode = own_mode_set;
  set_terminal_mode(console.own_mode);
}

void console_lend_terminal_for_text() {
  if (!console.terminal || console.mode == text_mode_set) return;
  console.mode = text_mode_set;
  set_terminal_mode(console.text_mode);
}

void console_take_terminal() {
  if (!console.terminal || console.mode == our_mode_set) return;
  console.mode = our_mode_set;
  set_terminal_mode(console.our_mode);
}
