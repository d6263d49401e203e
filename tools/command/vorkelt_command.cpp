// vorkelt-command: the command interpreter the screener names in COMSPEC.
//
//   vorkelt-command /c LINE...
//
// The arguments after /c are joined with single blanks into one command
// line. Redirections ">FILE" (create or replace), ">>FILE" (append) and
// "<FILE" may stand anywhere in it, with or without blanks around them; a
// file name ends at a blank or at the next redirection. The output files
// stand where uploaders can write, so ">" replaces only a file of this
// user's own (a regular file with one link) and ">>" appends only to a
// regular file with one link; a link under the name is never followed, a
// FIFO never waited on, and anything else is refused with a line naming
// it, the program not run, exit status 1. The first remaining
// word names the program (a DOS path or a host path, both through the drive
// map; a bare name is looked for in the current directory and then on PATH),
// the rest are its arguments, passed as they stand. No shell, no variables,
// no wildcards. The program runs in this very process, so the exit status
// is the program's and a program ended by a signal ends it by that signal:
// the screener sees how it ended.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/dos_error.h"
#include "platform/host_path.h"
#include "platform/program_arguments.h"
#include "platform/spawn_posix.h"
#include "platform/start.h"

extern char** environ;

namespace {

constexpr const char* bad_command_text = "Bad command or file name";
constexpr const char* program_name = "vorkelt-command";

enum redirection_kind { redirect_none, redirect_in, redirect_out, redirect_append };

struct command_line {
  std::vector<std::string> words;
  std::string input;   // "<" file, empty when none
  std::string output;  // ">" or ">>" file, empty when none
  bool append = false;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_word(char c) { return is_blank(c) || c == '<' || c == '>'; }

// false when a redirection has no file name.
bool parse_command_line(const std::string& line, command_line& command) {
  size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    redirection_kind kind = redirect_none;
    if (line[i] == '<') {
      kind = redirect_in;
      ++i;
    } else if (line[i] == '>') {
      kind = redirect_out;
      ++i;
      if (i < line.size() && line[i] == '>') {
        kind = redirect_append;
        ++i;
      }
    }
    if (kind != redirect_none)
      while (i < line.size() && is_blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !ends_word(line[i])) ++i;
    std::string word = line.substr(start, i - start);
    if (kind == redirect_none) {
      command.words.push_back(word);
    } else if (word.empty()) {
      return false;
    } else if (kind == redirect_in) {
      command.input = word;
    } else {
      command.output = word;
      command.append = kind == redirect_append;
    }
  }
  return true;
}

bool is_program_file(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0;
}

bool find_program(const std::string& word, std::string& host) {
  bool bare = word.find_first_of("\\/:") == std::string::npos;
  if (word[0] == '/') {
    std::string dos;
    if (host_to_dos(word, dos) && resolve_dos_path(dos.c_str(), 0, path_existing, host) == dos_ok &&
        is_program_file(host))
      return true;
  }
  if (resolve_dos_path(word.c_str(), 79, path_existing, host) == dos_ok && is_program_file(host)) return true;
  if (!bare) return false;
  const char* path = getenv("PATH");
  if (!path) return false;
  std::string list = path;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (!dir.empty()) {
      host = dir + "/" + word;
      if (is_program_file(host)) return true;
    }
    start = end + 1;
  }
  return false;
}

[[noreturn]] void fail(const std::string& what, const char* cause) {
  fprintf(stderr, "%s: %s: %s\n", program_name, what.c_str(), cause);
  exit(1);
}

const char* dos_cause(int error) {
  switch (error) {
    case dos_file_not_found:
      return "file not found";
    case dos_path_not_found:
      return "path not found";
    case dos_no_handle_free:
      return "no handle free";
    case dos_file_exists:
      return "the name is held by a link, a FIFO, a device, a file with other links or another's file: not written, "
             "nothing run";
    default:
      return "access denied";
  }
}

// Opens the redirection files through the platform, so the DOS rules (the
// read-only attribute, the name bounds) and the rules for names planted by
// others (byte_file.h) hold for them too.
int open_input(const std::string& name) {
  byte_file file;
  int error = byte_open_read(file, name.c_str());
  if (error != dos_ok) fail(name, dos_cause(error));
  return file.fd;
}

int open_output(const std::string& name, bool append) {
  byte_file file;
  int error = append ? byte_open_plain(file, name.c_str()) : dos_file_not_found;
  if (error == dos_file_not_found) error = byte_create_own(file, name.c_str());
  if (error != dos_ok) fail(name, dos_cause(error));
  if (append && lseek(file.fd, 0, SEEK_END) < 0) fail(name, strerror(errno));
  return file.fd;
}

// The redirection's file becomes standard input or output; its own
// handle is not left open for the program.
void take_as(int fd, int standard, const std::string& name) {
  if (fd == standard) return;
  if (dup2(fd, standard) < 0) fail(name, strerror(errno));
  close(fd);
}

}  // namespace

const program_about about = {program_name, "/c COMMAND LINE",
                             "The command interpreter the screener names in COMSPEC: runs one program with the\n"
                             "redirections >FILE, >>FILE and <FILE, never through a shell. See vorkelt-command(1).\n"};

int main(int argc, char** argv) {
  // Exactly "--help" or "--version"; every other line is a command.
  answer_help_or_version(argc, argv, about);
  platform_start(argc, argv);
  if (argc < 2 || (strcmp(argv[1], "/c") != 0 && strcmp(argv[1], "/C") != 0)) {
    fprintf(stderr, "usage: %s /c COMMAND LINE\n", program_name);
    return 1;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  command_line command;
  if (!parse_command_line(line, command)) fail(line, "a redirection without a file name");
  if (command.words.empty()) return 0;

  // The redirections are set up before the program is looked for, as the
  // DOS interpreter did: a test whose archiver is missing still leaves its
  // (empty) report, so the log entry records the failure instead of stopping.
  int input_fd = command.input.empty() ? -1 : open_input(command.input);
  int output_fd = command.output.empty() ? -1 : open_output(command.output, command.append);

  std::string host;
  if (!find_program(command.words[0], host)) {
    fprintf(stderr, "%s\n", bad_command_text);
    return 1;
  }

  std::vector<char*> child_argv;
  child_argv.push_back(host.data());
  for (size_t i = 1; i < command.words.size(); ++i) child_argv.push_back(command.words[i].data());
  child_argv.push_back(nullptr);

  // Nothing is left for the interpreter to do once its program runs, so it
  // becomes the program: the screener sees the program's own exit status or
  // signal, Ctrl-C reaches the program alone, and every command costs one
  // process and one wake-up fewer.
  if (input_fd >= 0) take_as(input_fd, 0, command.input);
  if (output_fd >= 0) take_as(output_fd, 1, command.output);
  reset_signals_for_program();
  execve(host.c_str(), child_argv.data(), environ);
  fail(command.words[0], strerror(errno));
}
