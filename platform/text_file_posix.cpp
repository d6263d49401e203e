#include "platform/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"

namespace {

const char ctrl_z = 26;
const int append_tail = 128;

enum { not_open = 0, reading = 1, writing = 2 };

void reset(text_file& file) {
  file.fd = -1;
  file.device = no_device;
  file.mode = not_open;
  file.standard = false;
  file.terminal = false;
  file.ended = false;
  file.skip_lf = false;
  file.position = 0;
  file.filled = 0;
}

// Resolves name and checks what DOS refuses for a file to be written:
// a directory or a read-only file. Sets exists.
int resolve_for_writing(const char* name, path_purpose purpose, std::string& host, bool& exists) {
  int error = resolve_dos_path(name, file_name_bound, purpose, host);
  if (error == dos_file_not_found && purpose == path_new_last) return dos_path_not_found;
  if (error != dos_ok) return error;
  int attributes = 0;
  exists = host_attributes(host, attributes) == dos_ok;
  if (exists && (attributes & (attr_directory | attr_read_only))) return dos_access_denied;
  return dos_ok;
}

// Refills the buffer; false at the physical end.
int fill(text_file& file, bool& got) {
  got = false;
  if (file.ended) return dos_ok;
  // Lent again in case the console took the terminal since the open.
  if (file.terminal) console_lend_terminal_for_text();
  // Standard input is read a byte at a time, through the console, which
  // shares it: what follows the text's end (its Ctrl-Z, or a pass that reads
  // only some lines) belongs to the next reader of standard input.
  ssize_t n;
  if (file.standard) {
    n = console_read_standard_input(file.buffer, 1);
  } else {
    do {
      n = read(file.fd, file.buffer, sizeof file.buffer);
    } while (n < 0 && errno == EINTR);
  }
  if (n < 0) return dos_error_from_errno(errno);
  file.position = 0;
  file.filled = static_cast<int>(n);
  if (n == 0) file.ended = true;
  got = n > 0;
  return dos_ok;
}

// The next byte without taking it; false at the end of the text.
int peek(text_file& file, char& c, bool& have) {
  have = false;
  for (;;) {
    if (file.ended) return dos_ok;
    if (file.position >= file.filled) {
      bool got;
      int error = fill(file, got);
      if (error != dos_ok) return error;
      if (!got) return dos_ok;
    }
    c = file.buffer[file.position];
    if (file.skip_lf) {
      file.skip_lf = false;
      if (c == '\n') {
        ++file.position;
        continue;
      }
    }
    if (c == ctrl_z) {
      file.ended = true;
      return dos_ok;
    }
    have = true;
    return dos_ok;
  }
}

int write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return (errno == ENOSPC || errno == EDQUOT) ? dos_disk_write_short : dos_error_from_errno(errno);
    if (w == 0) return dos_disk_write_short;
    text += w;
    n -= static_cast<size_t>(w);
  }
  return dos_ok;
}

// Cuts the text at the first Ctrl-Z in its last 128 bytes, where DOS
// editors left their end mark, so appended lines are not hidden behind it.
int cut_end_mark(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return dos_error_from_errno(errno);
  off_t size = st.st_size;
  off_t start = size > append_tail ? size - append_tail : 0;
  char tail[append_tail];
  size_t want = static_cast<size_t>(size - start);
  size_t got = 0;
  while (got < want) {
    ssize_t n = pread(fd, tail + got, want - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos_error_from_errno(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < got; ++i) {
    if (tail[i] == ctrl_z) {
      if (ftruncate(fd, start + static_cast<off_t>(i)) != 0) return dos_error_from_errno(errno);
      break;
    }
  }
  if (lseek(fd, 0, SEEK_END) < 0) return dos_error_from_errno(errno);
  return dos_ok;
}

int open_standard_output(text_file& file) {
  reset(file);
  file.fd = 1;
  file.mode = writing;
  file.standard = true;
  return dos_ok;
}

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// A device opened for writing: nothing on the host is created or emptied.
int open_device_for_writing(text_file& file, text_device device) {
  reset(file);
  file.device = device;
  file.mode = writing;
  return dos_ok;
}

}  // namespace

text_device text_device_named(const char* name) {
  std::string text(name);
  if (text.size() > static_cast<size_t>(file_name_bound)) text.resize(static_cast<size_t>(file_name_bound));
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  size_t last = text.size();
  while (last > 0 && !is_separator(text[last - 1])) --last;
  std::string base = text.substr(last);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = upper_ascii(c);
  text_device device = base == "NUL" ? nul_device : base == "CON" ? con_device : no_device;
  if (device == no_device || last == 0) return device;
  // "C:NUL" or "C:\BBS\NUL": the device only where the directory exists,
  // as DOS has it; elsewhere the open fails as for any other name.
  std::string folder = text.substr(0, last);  // ends with its separator
  if (folder.back() == ':')
    folder += ".";  // the drive's current directory
  else if (folder.size() > 1 && folder[folder.size() - 2] != ':')
    folder.pop_back();  // "\" and "C:\" stay
  std::string host;
  if (resolve_dos_path(folder.c_str(), 0, path_existing, host) != dos_ok) return no_device;
  int attributes = 0;
  if (host_attributes(host, attributes) != dos_ok || (attributes & attr_directory) == 0) return no_device;
  return device;
}

int text_open_read(text_file& file, const char* name) {
  reset(file);
  text_device device = name[0] == '\0' ? no_device : text_device_named(name);
  if (device == nul_device) {
    file.device = device;
    file.mode = reading;
    file.ended = true;
    return dos_ok;
  }
  if (device == con_device) {
    // The console's keyboard: the terminal when there is one (standard
    // input may be anything), else standard input, as the console reads.
    int fd = open_host_file("/dev/tty", O_RDONLY | O_NOCTTY);
    if (fd >= 0 && isatty(fd) == 1) {
      file.fd = fd;
      file.device = device;
      file.mode = reading;
      file.terminal = true;
      console_lend_terminal_for_text();
      return dos_ok;
    }
    if (fd >= 0) close(fd);
    name = "";
  }
  if (name[0] == '\0') {
    file.fd = 0;
    file.mode = reading;
    file.standard = true;
    file.terminal = isatty(0) == 1;
    // From the open to the close the operator types in the terminal's own
    // mode, with its echo, editing and ^D, as into any other program: lines
    // typed ahead between two reads are then seen the same way. Ctrl-Z ends
    // the text there, as in DOS, instead of suspending the program.
    if (file.terminal) console_lend_terminal_for_text();
    return dos_ok;
  }
  int fd = -1;
  int error = open_existing_for_reading(name, fd);
  if (error != dos_ok) return error;
  file.fd = fd;
  file.mode = reading;
  return dos_ok;
}

int text_create(text_file& file, const char* name) {
  if (name[0] == '\0') return open_standard_output(file);
  text_device device = text_device_named(name);
  if (device != no_device) return open_device_for_writing(file, device);
  reset(file);
  std::string host;
  bool exists = false;
  int error = resolve_for_writing(name, path_new_last, host, exists);
  if (error != dos_ok) return error;
  int fd = open_host_file(host, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return make_failure_error();
  file.fd = fd;
  file.mode = writing;
  return dos_ok;
}

int text_create_own(text_file& file, const char* name) {
  if (name[0] == '\0') return open_standard_output(file);
  reset(file);
  byte_file own;
  int error = byte_create_own(own, name);
  if (error != dos_ok) return error;
  file.fd = own.fd;
  file.mode = writing;
  return dos_ok;
}

int text_open_read_own(text_file& file, const char* name) {
  if (name[0] == '\0') return text_open_read(file, name);
  reset(file);
  byte_file own;
  int error = byte_open_own_read(own, name);
  if (error != dos_ok) return error;
  file.fd = own.fd;
  file.mode = reading;
  return dos_ok;
}

int text_open_append(text_file& file, const char* name) {
  if (name[0] == '\0') return open_standard_output(file);
  text_device device = text_device_named(name);
  if (device != no_device) return open_device_for_writing(file, device);
  reset(file);
  byte_file plain;
  int error = byte_open_plain(plain, name);
  if (error != dos_ok) return error;
  error = cut_end_mark(plain.fd);
  if (error != dos_ok) {
    close(plain.fd);
    return error;
  }
  file.fd = plain.fd;
  file.mode = writing;
  return dos_ok;
}

int text_read_line(text_file& file, short_string<255>& line) {
  line.clear();
  if (file.mode != reading) return dos_file_not_open;
  for (;;) {
    char c;
    bool have;
    int error = peek(file, c, have);
    if (error != dos_ok) return error;
    if (!have) return dos_ok;
    ++file.position;
    if (c == '\r') {
      // The LF that may follow is taken by the next read, so a line that
      // ends with a lone CR on a pipe never waits for more input.
      file.skip_lf = true;
      return dos_ok;
    }
    if (c == '\n' && file.terminal) return dos_ok;
    line.append_char(c);  // beyond the bound the rest of the line is dropped
  }
}

int text_at_end(text_file& file, bool& at_end) {
  at_end = true;
  if (file.mode != reading) return dos_file_not_open;
  char c;
  bool have;
  int error = peek(file, c, have);
  if (error != dos_ok) return error;
  at_end = !have;
  return dos_ok;
}

int text_write_line(text_file& file, const char* text, int length) {
  if (file.mode != writing) return dos_file_not_open;
  if (file.device == nul_device) return dos_ok;
  if (file.device == con_device) {
    console_write_text_line(text, length);
    return dos_ok;
  }
  char line[512];
  if (length >= 0 && length + 2 <= static_cast<int>(sizeof line)) {
    // One write per line, so the console and a log on standard output stay
    // in order with the children's output.
    for (int i = 0; i < length; ++i) line[i] = text[i];
    line[length] = '\r';
    line[length + 1] = '\n';
    return write_all(file.fd, line, static_cast<size_t>(length) + 2);
  }
  int error = write_all(file.fd, text, static_cast<size_t>(length > 0 ? length : 0));
  if (error != dos_ok) return error;
  return write_all(file.fd, "\r\n", 2);
}

int text_close(text_file& file) {
  if (file.mode == not_open) return dos_file_not_open;
  int fd = file.fd;
  bool standard = file.standard;
  bool terminal = file.terminal;
  bool no_handle = fd < 0;  // NUL, or CON written through the console
  // The byte looked at to tell the end is the next reader's.
  if (standard && file.mode == reading && file.position < file.filled && !file.ended)
    console_give_back_standard_input(file.buffer + file.position, file.filled - file.position);
  reset(file);
  if (terminal) console_take_terminal();
  if (standard || no_handle) return dos_ok;
  // close is never retried: the descriptor is gone even when it fails.
  if (close(fd) != 0 && errno != EINTR) return dos_error_from_errno(errno);
  return dos_ok;
}
