// The DOS error numbers and the place table of a runtime error: a leaf,
// with nothing of the layer's own. The stops themselves, which end the
// process and know what a run must put back first, are process_end_posix.cpp.
#include "platform/dos_error.h"

#include <errno.h>
#include <string.h>

namespace {

// The place of a runtime error is this table's number for the source file
// and the line in it, so "at 0012:004F" leads straight to the failing call.
// A number once given is never reused nor moved, so an old log's places
// still lead somewhere; new files take the next free one. Every file that
// could stop a run when it was numbered has an entry; base names are
// unique among them.
struct source_file_entry {
  unsigned number;
  const char* path;  // from the source root
};
const source_file_entry source_files[] = {
    {1, "platform/dos_error.cpp"},
    {2, "platform/dos_name.cpp"},
    {3, "platform/host_path_posix.cpp"},
    {4, "platform/drives_posix.cpp"},
    {5, "platform/file_attributes_posix.cpp"},
    {6, "platform/text_file_posix.cpp"},
    {7, "platform/byte_file_posix.cpp"},
    {8, "platform/dir_search_posix.cpp"},
    {9, "platform/start_posix.cpp"},
    {10, "platform/process_posix.cpp"},
    {11, "platform/environment_posix.cpp"},
    {12, "platform/clock_posix.cpp"},
    {13, "platform/console_posix.cpp"},
    {14, "platform/same_place_posix.cpp"},
    {16, "config/config_file.cpp"},
    {18, "screener/screener_state.cpp"},
    {19, "screener/screener_run.cpp"},
    {20, "screener/read_configuration.cpp"},
    {21, "screener/prepare_comment_files.cpp"},
    {22, "screener/run_program.cpp"},
    {23, "screener/archive_batch.cpp"},
    {24, "screener/name_lists.cpp"},
    {25, "screener/log_entry.cpp"},
    {26, "screener/archive_move.cpp"},
    {27, "screener/work_cleaner.cpp"},
    {28, "screener/operator_abort.cpp"},
    {30, "setup/setup_run.cpp"},
    {31, "setup/tool_discovery.cpp"},
    {32, "setup/config_prompts.cpp"},
    {34, "tools/command/vorkelt_command.cpp"},
    {44, "screener/batch_steps.cpp"},
    {45, "screener/archive_steps.cpp"},
};
// Numbers up to here are (or were) the table's; a file outside it hashes
// above them.
constexpr unsigned last_table_number = 45;

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

unsigned source_file_number(const char* source_file) {
  const char* name = base_name(source_file);
  for (const source_file_entry& entry : source_files)
    if (strcmp(base_name(entry.path), name) == 0) return entry.number;
  // FNV-1a folded to 16 bits, kept above the table so it never looks like
  // one of its numbers.
  unsigned hash = 2166136261u;
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  hash = (hash >> 16) ^ (hash & 0xFFFF);
  if (hash <= last_table_number) hash += 0x100;
  return hash & 0xFFFF;
}

bool source_file_table_entry(int index, unsigned& number, const char*& path) {
  if (index < 0 || index >= static_cast<int>(sizeof source_files / sizeof source_files[0])) return false;
  number = source_files[index].number;
  path = source_files[index].path;
  return true;
}

int dos_error_from_errno(int host_errno) {
  switch (host_errno) {
    case EMFILE:
    case ENFILE:
      return dos_no_handle_free;
    case ENOENT:
      return dos_file_not_found;
    case ENOTDIR:
      return dos_path_not_found;
    case EBADF:
      return dos_file_not_open;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ENOTEMPTY, EEXIST and everything
      // without a DOS counterpart.
      return dos_access_denied;
  }
}
