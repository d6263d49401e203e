// The setup program's whole-run state, in fixed storage defined once
// (setup_state.cpp) and shared by discovery, the prompts and the writer.
#ifndef VORKELT_SETUP_SETUP_STATE_H
#define VORKELT_SETUP_SETUP_STATE_H

#include "config/config_record.h"
#include "platform/short_string.h"

extern configuration_record config;

// The current directory at start: "C:\BBS", or "C:\" at a root. Every
// directory check returns here, so the configuration file lands here.
extern short_string<255> start_dir;

// The full path of the last file find_on_path found, upper case; empty when
// it found nothing.
extern short_string<255> found_path;

// Said for any path, typed or found, that would not fit a configuration
// slot: stored cut, it could name another file or directory.
extern const char too_long_explanation[];

// Set when what is on the screen must stay to be read: the next prompt
// asks below it instead of clearing the screen, and resets it.
extern bool keep_screen_once;

#endif
