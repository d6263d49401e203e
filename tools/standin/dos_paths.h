// DOS paths given on a stand-in's command line, resolved to host paths
// through the layer's drive map, and the parts of a path.
#ifndef VORKELT_TOOLS_STANDIN_DOS_PATHS_H
#define VORKELT_TOOLS_STANDIN_DOS_PATHS_H

#include <string>

namespace standin {

// Resolves a DOS path given on the command line (drive letter or not,
// relative to the current directory of the drive) through the drive map.
// must_exist: every component must exist; else the last may be missing.
// False with error naming the path and the cause.
bool dos_to_host(const std::string& dos_path, bool must_exist, std::string& host_path, std::string& error);

// Like dos_to_host for a directory given with or without a trailing "\"
// (the work directory): must exist and be a directory.
bool dos_dir_to_host(const std::string& dos_dir, std::string& host_dir, std::string& error);

// Last component of a host or DOS path ("/a/b/FOO.ZIP" -> "FOO.ZIP").
std::string path_base_name(const std::string& path);
// Folder of a host path ("/a/b/FOO.ZIP" -> "/a/b", "/FOO" -> "/").
std::string path_folder(const std::string& path);

}  // namespace standin

#endif
