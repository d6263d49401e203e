// Child start-up shared by the layer and the command interpreter.
#ifndef VORKELT_PLATFORM_SPAWN_POSIX_H
#define VORKELT_PLATFORM_SPAWN_POSIX_H

#include <spawn.h>

// Initialises attributes so the child starts with every signal at its
// default disposition and none blocked, whatever this process ignores
// while it waits (Ctrl-C belongs to the child).
void init_child_spawn_attributes(posix_spawnattr_t& attributes);

// The same start for a program this process becomes (exec): every signal
// at its default disposition and none blocked.
void reset_signals_for_program();

#endif
