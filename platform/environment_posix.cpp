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

bool read_environment(const char* name, short_string<255>& value) {
  value.clear();
  const char* text = getenv(name);
  if (strcmp(name, "COMSPEC") == 0) {
    if (!text) return host_to_dos_value(std::string(executable_folder()) + "/" + command_interpreter_name, value);
    if (text[0] == '/') return host_to_dos_value(text, value);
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
