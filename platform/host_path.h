// DOS paths to host paths and back. For the platform layer itself and for
// the stand-ins in tools/; the programs never see a host path.
#ifndef VORKELT_PLATFORM_HOST_PATH_H
#define VORKELT_PLATFORM_HOST_PATH_H

#include <string>

enum path_purpose {
  path_existing,  // every component must exist
  path_new_last,  // the last component may be missing (create, make dir)
  // The last component as spelt, found or not, with no look for a name
  // that differs only in case: for hidden names of the layer's own, which
  // DOS never lists (a look means reading the whole directory).
  path_exact_last,
};

// Resolves a DOS path to a host path. Rules:
// - the text is cut to `bound` characters first (79 for files, 127 for
//   directories; 0 means no cut);
// - "\" and "/" both separate; "X:" at the start selects drive X (either
//   case), which must be mapped, else error 3;
// - a path without a leading separator is relative to that drive's current
//   directory; "." and ".." are resolved and never climb above the drive's
//   root; trailing dots and blanks of each component are dropped;
// - each existing component is matched exactly first, else
//   case-insensitively (ASCII; when several host names differ only in case
//   and none matches exactly, the first in byte order); a missing last
//   component (path_new_last) keeps the case as given;
// - a component with an illegal character (dos_name.h) names nothing.
// Errors come from the walk: 3 when a directory component is missing, is
// not a directory or is illegal; 2 when the last component is missing or
// illegal (path_existing), or illegal (path_new_last). An empty text
// resolves to the current directory of the current drive.
// On success host_path is absolute, without a trailing "/" except for "/".
int resolve_dos_path(const char* dos_path, int bound, path_purpose purpose, std::string& host_path);

// A pinned upload (upload_pin.h): while one is pinned, VORKELT_PIN holds
// the host path its name had in the target directory and VORKELT_PIN_AT the
// host path of the file itself, in the screener and in every program it
// starts. resolve_dos_path gives the second for every spelling that resolves
// exactly to the first.
constexpr char pinned_name_variable[] = "VORKELT_PIN";
constexpr char pinned_at_variable[] = "VORKELT_PIN_AT";
// True, with pinned set, when host_path is the pinned upload's name.
bool pinned_upload_path(const std::string& host_path, std::string& pinned);
// True when host_path is the pinned upload itself, as resolve_dos_path
// answers for it.
bool is_pinned_upload(const std::string& host_path);

// The screener's own names in the target directory (upload_pin.h): its
// work and spares directories and its test reports live in its private
// folder, which no uploader can reach, and keep their DOS names there.
// While any is mapped, VORKELT_OWN holds the host path of the directory
// the names are in, VORKELT_OWN_AT the private folder as a path through
// the screener's own handle of it (/proc/PID/fd/N: a rename or a
// replacement of the folder's name changes nothing it reaches), and
// VORKELT_OWN_NAMES the names, each followed by "/". resolve_dos_path
// gives, for a component that names one of them in that directory
// (compared without case, as DOS does), the entry of that name in the
// private folder, in the screener and in every program it starts.
constexpr char own_folder_variable[] = "VORKELT_OWN";
constexpr char own_folder_at_variable[] = "VORKELT_OWN_AT";
constexpr char own_names_variable[] = "VORKELT_OWN_NAMES";
// True, with mapped set, when name in the host directory folder is one of
// the screener's own names.
bool own_name_path(const std::string& folder, const std::string& name, std::string& mapped);

// The DOS form "C:\DIR\NAME" of an absolute host path, through the drive
// whose host directory is the longest prefix of it; false when no drive
// holds it. The names keep their host case.
bool host_to_dos(const std::string& host_path, std::string& dos_path);

// Host path of a drive's current directory; drive 1 = A. Empty when the
// drive is not mapped.
std::string host_current_dir(int drive);

// ---- For the platform layer's own services ----

// Names given to open, create or delete a file are cut to this many
// characters, as DOS did.
constexpr int file_name_bound = 79;

// open(2) for the layer: close-on-exec, EINTR retried, and never one of the
// descriptors 0 to 2 (a low one is moved up). -1 with errno on failure.
int open_host_file(const std::string& host_path, int flags, int mode = 0666);

// Writes all of text to fd, EINTR retried; false on a short or failed
// write (errno set).
bool write_host_text(int fd, const std::string& text);

// True when a host name equals name without regard to ASCII case, as DOS
// compares names.
bool host_name_same_ignoring_case(const char* host_name, const std::string& name);

// The DOS error of a failed open: 2 for a missing file, else the errno
// mapping of dos_error.h.
int open_failure_error();

// The DOS error of a failure to make a name (create a file, make or remove
// a directory): 3 when a folder on the way is missing, else the errno
// mapping of dos_error.h.
int make_failure_error();

// Opens the existing file a DOS name (cut to file_name_bound) names, for reading only;
// fd receives the descriptor. 0, 2, 3, 4, or 5 for a directory.
int open_existing_for_reading(const char* dos_name, int& fd);

// The DOS attributes of a host path (lstat: links are not followed).
// 0, or the DOS error of the lstat. In file_attributes_posix.cpp.
int host_attributes(const std::string& host_path, int& attributes);

#endif
