#include "screener/run_program.h"

#include "platform/process.h"

namespace {
// The load-and-execute service takes a path of 79 characters and a tail of
// 126 (the tail's length byte and CR fill the rest of its 128).
constexpr int program_path_bound = 79;
constexpr int command_tail_bound = 126;
}  // namespace

int run_program(const short_string<255>& program_path, const short_string<255>& command_tail) {
  short_string<program_path_bound> passed_path;
  short_string<command_tail_bound> passed_tail;
  passed_path.assign(program_path);
  passed_tail.assign(command_tail);
  return execute_program(passed_path.c_str(), passed_tail.c_str());
}

int run_command_interpreter(const short_string<255>& comspec, const short_string<255>& command_tail) {
  short_string<program_path_bound> passed_path;
  short_string<command_tail_bound> passed_tail;
  passed_path.assign(comspec);
  passed_tail.assign(command_tail);
  return execute_command_interpreter(passed_path.c_str(), passed_tail.c_str());
}
