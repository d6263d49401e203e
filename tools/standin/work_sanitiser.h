// Making an extracted work directory harmless, and the folder walking that
// needs: whatever a tool wrote, only ordinary files the DOS side can see
// and delete are left.
#ifndef VORKELT_TOOLS_STANDIN_WORK_SANITISER_H
#define VORKELT_TOOLS_STANDIN_WORK_SANITISER_H

#include <set>
#include <string>
#include <vector>

namespace standin {

// Walks a work directory with lstat after an extraction and leaves nothing
// but ordinary files the DOS side can see and delete: symbolic links,
// devices, fifos, sockets, sub-directories (with everything in them) and
// files with more than one hard link are removed; each remaining file is
// made readable and writable by its owner (mode 0644) and loses any DOS
// attribute bits kept in the user.DOSATTRIB extended attribute; a file whose
// name is not a valid 8.3 name (long, hidden ".x", illegal characters,
// backslashes) is renamed to a free 8.3 name derived from it, so the
// scanner and the cleaner both find it. regular_files is the count left.
// False with error when the directory cannot be walked or something cannot
// be removed or repaired.
bool sanitise_work_dir(const std::string& host_dir, int& regular_files, std::string& error);

// A free 8.3 name derived from host_name (its last component after "\\"):
// the name itself, upper-cased, when it is valid 8.3 and not in taken_lower
// (lower-cased names), else its legal characters cut to 8.3 with "~N"
// numbering. Empty when no name is free.
std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower);
// The same, numbering from number on, which is set past the number used: a
// caller naming many files of one name does not try every taken one again.
std::string derive_83_name(const std::string& host_name, const std::set<std::string>& taken_lower, int& number);

// Removes a directory and everything in it, following no link. False with
// error naming what could not be removed.
bool remove_host_tree(const std::string& host_path, std::string& error);

// Opens the folder called name inside the folder open as dir_fd (AT_FDCWD:
// name is a host path), read-only, following no link. -1 with errno.
int open_folder_at(int dir_fd, const std::string& name);

// The same for a file: read-only, following no link, never waiting on a
// FIFO or taking a terminal. -1 with errno.
int open_file_at(int dir_fd, const std::string& name);

// The names in the folder open as fd, "." and ".." left out, in the order
// the folder holds them; fd stays open. False with error "<shown>: cannot
// be read: <cause>".
bool folder_names_at(int fd, const std::string& shown, std::vector<std::string>& names, std::string& error);

}  // namespace standin

#endif
