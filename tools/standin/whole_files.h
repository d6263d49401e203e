// Whole-file reads and writes for the stand-ins, made for folders others can
// write: nothing planted under a name is followed, and a changed archive
// takes the upload's place only whole.
#ifndef VORKELT_TOOLS_STANDIN_WHOLE_FILES_H
#define VORKELT_TOOLS_STANDIN_WHOLE_FILES_H

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// False with error "NAME cannot be read: <cause>" (NAME the last component).
bool read_whole_file(const std::string& host_path, std::vector<unsigned char>& bytes, std::string& error);

// Writes all length bytes to fd, EINTR retried; false on a short or failed
// write (errno set).
bool write_all_bytes(int fd, const unsigned char* data, size_t length);

// Writes bytes as the whole file, fsynced. The folder may be one others can
// write: the file is created new (O_EXCL, mode 0600), so a link or a FIFO
// planted under the name is never followed; an existing file is emptied
// only when it is this user's own (a regular file with one link), anything
// else is refused with an error naming it.
bool write_whole_file(const std::string& host_path, const std::vector<unsigned char>& bytes, std::string& error);

// Makes a copy of host_path beside it under a fresh hidden name
// (".vorkelt-XXXXXX" + suffix, e.g. ".arj" for a tool that insists on an
// extension), so a crash never leaves a half-written archive under the real
// name. The name is created new (O_EXCL, no link followed) with mode 0600,
// which it keeps until replace_with puts it in place. copy_path is set on
// success.
bool make_sibling_copy(const std::string& host_path, std::string& copy_path, std::string& error,
                       const std::string& suffix = std::string());
// The same with the given bytes in place of the original's, for a role
// that writes the changed archive whole (written once, synced once).
bool make_sibling_file(const std::string& host_path, const std::vector<unsigned char>& bytes, std::string& copy_path,
                       std::string& error, const std::string& suffix = std::string());

// Renames copy_path over target_path (same folder), gives it the mode the
// file it replaces had (0644 when that was no regular file), and syncs the
// folder.
bool replace_with(const std::string& copy_path, const std::string& target_path, std::string& error);

}  // namespace standin

#endif
