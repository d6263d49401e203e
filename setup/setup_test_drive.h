// A scratch drive layout for the setup program's in-process tests, made once
// per test process before the platform starts: C: and D: mapped onto
// scratch folders, the current directory C:\BBS.
#ifndef VORKELT_SETUP_SETUP_TEST_DRIVE_H
#define VORKELT_SETUP_SETUP_TEST_DRIVE_H

#include <string>

// Host folder of drive C: (drive D: is its sibling "d").
const std::string& test_drive_c();
const std::string& test_drive_d();

// Sets the host PATH to the given host folders joined by ":"; an empty
// list unsets it.
void set_host_path(const std::string& joined);

#endif
