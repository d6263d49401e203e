// DOS file attributes of host files.
//
// read-only: no write bit for anyone in the mode. hidden: every name that
// begins with ".", or the 0x02 bit of the user.DOSATTRIB extended attribute
// (text "0x.."). system: the 0x04 bit of user.DOSATTRIB, or anything that is
// neither a regular file nor a directory (links, fifos, sockets, devices;
// lstat, links are never followed). directory: 0x10. Regular files also
// carry archive 0x20.
#ifndef VORKELT_PLATFORM_FILE_ATTRIBUTES_H
#define VORKELT_PLATFORM_FILE_ATTRIBUTES_H

enum : int {
  attr_read_only = 0x01,
  attr_hidden = 0x02,
  attr_system = 0x04,
  attr_volume = 0x08,
  attr_directory = 0x10,
  attr_archive = 0x20,
};

// Attributes of the file or directory named by a DOS path (cut to 79).
// Returns 0, 2 or 3 (from the path walk).
int get_attributes(const char* dos_path, int& attributes);

#endif
