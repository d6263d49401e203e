// Environment variables in DOS form: host paths never reach the programs.
#include "platform/environment.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/host_path.h"
#include "platform/start.h"

namespace {

constexpr const char* command_interpreter_name = "vorkelt-command";

// PATH with each host directory through the drive map; directories under
// no drive cannot be named by a DOS program and are left out.
void dos_search_path(const char* host_list, short_string<255>& value) {
  std::string list = host_list;
  std::string result;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string dos;
    if (!dir.empty() && dir[0] == '/' && host_to_dos(dir, dos)) {
      if (!result.empty()) result += ';';
      result += dos;
    }
    start = end + 1;
  }
  value.assign(result.c_str());
}

bool host_to_dos_value(const std::string& host, short_string<255>& value) {
  std::string dos;
  if (!host_to_dos(host, dos)) return false;
  value.assign(dos.c_str());
  return true;
}

}  // namespace

std::string command_interpreter_host_path() {
  const char* text = getenv(comspec_variable);
  if (text && text[0] == '/') return text;
  return std::string(executable_folder()) + "/" + command_interpreter_name;
}

bool read_environment(const char* name, short_string<255>& value) {
  value.clear();
  const char* text = getenv(name);
  if (strcmp(name, comspec_variable) == 0) {
    if (!text || text[0] == '/') {
      // Outside every drive the value stays empty: the layer still knows
      // the host path.
      host_to_dos_value(command_interpreter_host_path(), value);
      return true;
    }
    value.assign(text);
    return true;
  }
  if (!text) return false;
  if (strcmp(name, "PATH") == 0) {
    dos_search_path(text, value);
    return true;
  }
  value.assign(text);
  return true;
}
