// Whether two DOS paths name one and the same host directory.
#ifndef VORKELT_PLATFORM_SAME_PLACE_H
#define VORKELT_PLATFORM_SAME_PLACE_H

// True when both paths resolve (relative ones against the current
// directories) to existing directories that are the same host directory,
// decided by device and inode, so another spelling, another case or a link
// cannot hide it. False when either does not exist or is not a directory.
bool same_directory(const char* dos_a, const char* dos_b);

// True when the directory dos_inner names (it need not exist yet) is the
// directory dos_outer names or lies below it: both resolved against the
// current directories, their host paths compared component by component
// without regard to case, as DOS names would be.
bool dos_path_within(const char* dos_inner, const char* dos_outer);

#endif
