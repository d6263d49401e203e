/*
 * Builds a small copy of the screener's surroundings in a temporary directory and takes it down
 * again. make_scratch creates the directory, finds a drive letter for it, derives the children's
 * environment and a changed copy of the configuration, and writes the comment files. It must
 * succeed before the work directory is used, since the other functions rely on the paths it stores
 * in state.scratch. remove_scratch can follow a failed attempt as well.
 */
#include "check/check_scratch.h"

#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "check/check_host_files.h"
#include "check/check_report.h"
#include "check/check_words.h"
#include "platform/dos_name.h"
#include "platform/host_child.h"
#include "screener/prepare_comment_files.h"
#include "screener/screener_run.h"

namespace check {

namespace fs = std::filesystem;

const char comment_marker[] = "vorkelt-check test comment";

bool make_scratch(check_state& state) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorkelt-check-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    fail(state, "no scratch directory could be made under " + pattern.substr(0, pattern.size() - 20) +
                    ": the programs were not run; set TMPDIR to a writable directory");
    return false;
  }
  // Stored as soon as the directory exists, so that remove_scratch can delete it when a later step
  // fails.
  state.scratch.host = buffer.data();

  // The scratch area is given a drive letter of its own in the programs'
  // drive map, so they see it as DOS paths like every upload.
  const char* map = getenv("VORKELT_DRIVES");
  std::string drives = map && *map ? map : "C=/";
  while (!drives.empty() && drives.back() == ';') drives.pop_back();
  // Marks the letters already in the map, in either case, and then takes the highest free one. For
  // "C=/;z=/data" entries 2 and 25 are marked, the search from 25 downward stops at 24, and the
  // letter is Y.
  bool used[26] = {};
  for (size_t at = 0; at < drives.size();) {
    size_t end = drives.find(';', at);
    if (end == std::string::npos) end = drives.size();
    std::string entry = drives.substr(at, end - at);
    if (entry.size() >= 2 && entry[1] == '=' && std::isalpha(static_cast<unsigned char>(entry[0])))
      used[std::toupper(static_cast<unsigned char>(entry[0])) - 'A'] = true;
    at = end + 1;
  }
  int free_letter = -1;
  for (int i = 25; i >= 0 && free_letter < 0; --i)
    if (!used[i]) free_letter = i;
  if (free_letter < 0) {
    fail(state,
         "every drive letter is mapped in VORKELT_DRIVES: the programs were not run; leave one "
         "letter free");
    return false;
  }
  state.scratch.letter = static_cast<char>('A' + free_letter);
  host_child_job drive_map;
  // The scratch drive is added to the operator's map rather than replacing it, because the
  // configured programs are still reached through the operator's drives.
  drive_map.environment = {"VORKELT_DRIVES=" + drives + ";" + state.scratch.letter + "=" + state.scratch.host};
  state.scratch.env = host_child_environment(drive_map);

  std::string work_name = setting(state, slot::work_dir_name);
  // "." and ".." must not get through: work_host would then be the upload directory or the scratch
  // directory itself, and empty_work deletes that whole tree.
  if (work_name.empty() || !is_legal_component(work_name.c_str(), static_cast<int>(work_name.size())) ||
      work_name == "." || work_name == "..")
    work_name = "WORK";
  state.scratch.upload_host = state.scratch.host + "/UPLOAD";
  state.scratch.work_host = state.scratch.upload_host + "/" + work_name;
  state.scratch.start_host = state.scratch.host + "/START";
  state.scratch.capture_host = state.scratch.host + "/OUTPUT.TXT";
  std::error_code ec;
  fs::create_directories(state.scratch.work_host, ec);
  fs::create_directories(state.scratch.start_host, ec);
  if (ec) {
    fail(state, "the scratch directory " + state.scratch.host + " cannot be laid out: " + ec.message());
    return false;
  }

  std::string letter(1, state.scratch.letter);
  // Works on a copy, so the operator's configuration stays as it was read. Only the target and the
  // work name are changed; the program paths remain the configured ones.
  state.scratch.record = state.operator_config;
  state.scratch.record.slots[slot::target_dir].assign((letter + ":\\UPLOAD").c_str());
  state.scratch.record.slots[slot::work_dir_name].assign(work_name.c_str());
  state.scratch.start_dos = letter + ":\\START";

  // The prepared comment and the response lines, as the screener leaves
  // them in its start directory.
  std::string comment = std::string(comment_marker) + "\r\nsecond line\r\n";
  write_host_file(state.scratch.start_host + "/" + main_comment_name, comment);
  write_host_file(state.scratch.start_host + "/" + arj_comment_name, comment);
  write_host_file(state.scratch.start_host + "/" + arj_response_name,
                  "!" + state.scratch.start_dos + "\\" + arj_comment_name + "\r\n");
  write_host_file(state.scratch.start_host + "/" + pak_response_name,
                  "@" + state.scratch.start_dos + "\\" + main_comment_name + "\r\n");

  const char* limit = getenv("VORKELT_TOOL_TIMEOUT");
  // The tool's own limit is raised by 60 seconds for the child, so 300 gives 360 and the tool's
  // limit can run out first. Text that is not wholly a number, or a value outside 1 to 86399,
  // leaves child_limit unchanged.
  if (limit && *limit) {
    char* end = nullptr;
    long seconds = std::strtol(limit, &end, 10);
    if (end && *end == '\0' && seconds > 0 && seconds < 86400) state.child_limit = static_cast<int>(seconds) + 60;
  }
  state.scratch.ready = true;
  return true;
}

void remove_scratch(const check_state& state) {
  // An empty host means that no directory was made, so there is nothing to remove.
  if (state.scratch.host.empty()) return;
  std::error_code ec;
  fs::remove_all(state.scratch.host, ec);
}

void empty_work(const check_state& state) {
  std::error_code ec;
  // Removing the directory and making it anew also clears subdirectories that a program left
  // behind.
  fs::remove_all(state.scratch.work_host, ec);
  fs::create_directories(state.scratch.work_host, ec);
}

int files_in_work(const check_state& state) {
  int count = 0;
  std::error_code ec;
  // Counts regular files at the top level only. If the directory cannot be opened, the loop does
  // not run and the count is 0.
  for (const auto& entry : fs::directory_iterator(state.scratch.work_host, ec))
    if (entry.is_regular_file()) ++count;
  return count;
}

}  // namespace check
