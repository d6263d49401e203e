// A small program for the platform tests: drives the console, runs
// programs and reports what the platform layer gives it.
//   platform_probe console SCRIPT      c char, l line, k key test, w wait for a key, m terminal mode,
//                                      t standard input read as a text file to its end, p one line of
//                                      it and a look at its end, e l/c or end
//   platform_probe run DOSPATH [TAIL]  execute_program, prints "result=0xHHHH"
//   platform_probe exit N | raise SIG | signal-parent SIG CODE | parent | args ... | env NAME | folder | clock
//   platform_probe write-files N BYTES  N files of BYTES bytes each in the working directory, 64 KiB a write
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/start.h"
#include "platform/text_file.h"

namespace {

void say(const char* format, long value) {
  char line[300];
  snprintf(line, sizeof line, format, value);
  console_write_line(line);
}

// Whether the terminal (if any) is in canonical mode: what a child sees.
int terminal_canonical() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios mode;
  int result = tcgetattr(fd, &mode) == 0 ? ((mode.c_lflag & ICANON) != 0) : -1;
  close(fd);
  return result;
}

int run_script(const char* script) {
  for (const char* p = script; *p; ++p) {
    switch (*p) {
      case 'c':
        say("char=%02lx", static_cast<unsigned char>(console_read_char()));
        break;
      case 'l': {
        short_string<255> line;
        console_read_line(line);
        char text[300];
        snprintf(text, sizeof text, "line=[%s]", line.c_str());
        console_write_line(text);
        break;
      }
      case 'k':
        say("key=%ld", console_key_pressed() ? 1 : 0);
        break;
      case 'w': {
        int waited = 0;
        while (!console_key_pressed() && waited < 10000) {
          console_pause(10);
          waited += 10;
        }
        console_write_line("waited");
        break;
      }
      case 'm':
        say("canonical=%ld", terminal_canonical());
        break;
      case 't': {
        text_file in;
        if (text_open_read(in, "") != 0) return 70;
        short_string<255> line;
        bool at_end = false;
        while (text_at_end(in, at_end) == 0 && !at_end && text_read_line(in, line) == 0) {
          char text[300];
          snprintf(text, sizeof text, "text=[%s]", line.c_str());
          console_write_line(text);
        }
        text_close(in);
        console_write_line("text-end");
        break;
      }
      case 'p': {
        // One line of standard input as a text file, a look at its end, a close.
        text_file in;
        if (text_open_read(in, "") != 0) return 70;
        short_string<255> line;
        bool at_end = false;
        text_read_line(in, line);
        text_at_end(in, at_end);
        text_close(in);
        char text[300];
        snprintf(text, sizeof text, "part=[%s]%s", line.c_str(), at_end ? " end" : "");
        console_write_line(text);
        break;
      }
      case 'e': {
        short_string<255> line;
        char c;
        if (p[1] == 'c' ? console_try_read_char(c) : console_try_read_line(line))
          console_write_line(p[1] == 'c' ? "got-char" : "got-line");
        else
          console_write_line("input-ended");
        if (p[1] == 'c' || p[1] == 'l') ++p;
        break;
      }
      case 's':
        console_clear_screen();
        break;
      case 'r':
        console_write_line("ready");
        break;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const char* command = argv[1];
  if (strcmp(command, "exit") == 0 && argc > 2) return atoi(argv[2]);
  if (strcmp(command, "raise") == 0 && argc > 2) {
    raise(atoi(argv[2]));
    return 99;
  }
  if (strcmp(command, "signal-parent") == 0 && argc > 3) {
    kill(getppid(), atoi(argv[2]));
    usleep(100000);  // let the parent take it before we end
    return atoi(argv[3]);
  }
  if (strcmp(command, "parent") == 0) {
    printf("%ld\n", static_cast<long>(getppid()));
    return 0;
  }
  if (strcmp(command, "args") == 0) {
    for (int i = 2; i < argc; ++i) printf("[%s]", argv[i]);
    printf("\n");
    return 0;
  }
  if (strcmp(command, "cat") == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) (void)!write(1, buffer, static_cast<size_t>(n));
    return 0;
  }
  // For the host child runner: standard error, the working directory, the
  // raw environment, a flood of output, a program that never ends (and one
  // that leaves a descendant holding its output behind).
  if (strcmp(command, "err") == 0 && argc > 2) {
    fprintf(stderr, "%s\n", argv[2]);
    return 0;
  }
  if (strcmp(command, "pwd") == 0) {
    char here[4096];
    printf("%s\n", getcwd(here, sizeof here) ? here : "?");
    return 0;
  }
  if (strcmp(command, "getenv") == 0 && argc > 2) {
    const char* value = getenv(argv[2]);
    printf("%s\n", value ? value : "(unset)");
    return 0;
  }
  if (strcmp(command, "spew") == 0 && argc > 2) {
    std::string block(65536, 'x');
    for (long left = atol(argv[2]); left > 0; left -= static_cast<long>(block.size()))
      (void)!write(1, block.data(), static_cast<size_t>(std::min<long>(left, static_cast<long>(block.size()))));
    return 0;
  }
  if (strcmp(command, "write-files") == 0 && argc > 3) {
    std::string block(65536, 'w');
    for (long n = 0; n < atol(argv[2]); ++n) {
      std::string name = "f" + std::to_string(n);
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) return 2;
      for (long left = atol(argv[3]); left > 0; left -= static_cast<long>(block.size()))
        if (write(fd, block.data(), static_cast<size_t>(std::min<long>(left, static_cast<long>(block.size())))) < 0)
          return 3;
      close(fd);
    }
    return 0;
  }
  if (strcmp(command, "hang") == 0) {
    for (;;) pause();
  }
  if (strcmp(command, "leave-behind") == 0) {
    if (fork() == 0)
      for (;;) pause();
    printf("left\n");
    return 0;
  }
  if (strcmp(command, "ttymode") == 0) {
    printf("canonical=%d\n", terminal_canonical());
    return 0;
  }
  platform_start(argc, argv);
  if (strcmp(command, "console") == 0 && argc > 2) {
    console_start();
    return run_script(argv[2]);
  }
  if (strcmp(command, "run") == 0 && argc > 2) {
    console_start();
    int result = execute_program(argv[2], argc > 3 ? argv[3] : "");
    say("result=0x%04lx", result);
    if (argc > 4) run_script(argv[4]);
    return 0;
  }
  if (strcmp(command, "env") == 0 && argc > 2) {
    short_string<255> value;
    bool set = read_environment(argv[2], value);
    printf("%d[%s]\n", set ? 1 : 0, value.c_str());
    return 0;
  }
  if (strcmp(command, "folder") == 0) {
    printf("%s\n", executable_folder());
    return 0;
  }
  if (strcmp(command, "clock") == 0) {
    int hour, minute, year, month, day, weekday;
    get_time_of_day(hour, minute);
    get_date(year, month, day, weekday);
    printf("%04d-%02d-%02d %d %02d:%02d\n", year, month, day, weekday, hour, minute);
    return 0;
  }
  return 64;
}
