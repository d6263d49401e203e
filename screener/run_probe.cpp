// Test tool for the screener's start-up pieces, run as a real child process.
//   run_probe configuration       read_configuration and make_target_tail,
//                                 then the record, flags and tail as lines
//   run_probe program PATH TAIL   run_program, then its result
//   run_probe echo ARG...         each argument in brackets, exit code 7
// RUN_PROBE_DELETE names a host file that the probe, standing in for an
// outside program, deletes before it fails with exit code 1.
// RUN_PROBE_STDIN names a host file put in place of standard input first,
// so that a run on a terminal can read standard input that is not the
// terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/start.h"
#include "screener/read_configuration.h"
#include "screener/run_program.h"
#include "screener/screener_state.h"

namespace {

void write_flag_line() {
  char line[128];
  std::snprintf(line, sizeof line, "options=%d%d%d skip=%d%d%d%d%d%d", suppress_testing, suppress_recomment,
                suppress_moving, skip_zip, skip_lzh, skip_arc, skip_pak, skip_arj, skip_sdn);
  console_write_line(line);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* doomed = std::getenv("RUN_PROBE_DELETE")) {
    unlink(doomed);
    return 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], "echo") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 7;
  }
  if (const char* input = std::getenv("RUN_PROBE_STDIN")) {
    int fd = open(input, O_RDONLY);
    if (fd < 0 || dup2(fd, 0) != 0) return 3;
    close(fd);
  }
  platform_start(argc, argv);
  console_start();
  if (argc >= 2 && std::strcmp(argv[1], "configuration") == 0) {
    // Flags left on by an earlier run must not survive the read.
    suppress_testing = suppress_recomment = suppress_moving = true;
    skip_zip = true;
    read_configuration();
    make_target_tail();
    short_string<255> line;
    for (int s = 0; s < config_slot_count; ++s) {
      char head[16];
      std::snprintf(head, sizeof head, "slot %d=[", s);
      line.assign(head);
      line.append(config.slots[s]);
      line.append("]");
      console_write_line(line);
    }
    write_flag_line();
    line.assign("tail=[");
    line.append(target_tail);
    line.append("]");
    console_write_line(line);
    end_process(0);
  }
  if (argc >= 4 && std::strcmp(argv[1], "program") == 0) {
    short_string<255> path;
    short_string<255> tail;
    path.assign(argv[2]);
    tail.assign(argv[3]);
    int result = run_program(path, tail);
    std::fflush(stdout);
    char line[32];
    std::snprintf(line, sizeof line, "result=%d", result);
    console_write_line(line);
    end_process(0);
  }
  console_write_line("usage: run_probe configuration | program PATH TAIL | echo ARG...");
  end_process(2);
}
