// Who can change a place on the host besides the user this process runs as.
//
// A program that trusts what it finds in a folder (its configuration, the
// state a stopped run left there) is in the hands of whoever can change
// it: a file by anyone who may write it, and also by anyone who may write
// its folder (who can put another file in its place), and a folder by
// anyone who may write the folder above it (who can rename it away and put
// another there), up to "/". The probe tells, for one place on that way,
// what its owner, its mode bits and its access ACL let others do; what
// counts as too much is the caller's to decide.
//
// The places are those of the real path: links on the way are resolved as
// the kernel resolves them when the path is opened, so a folder reached
// through a link is judged where it really is. Only POSIX access ACLs are
// read (the ones setfacl writes on Linux file systems); an NFSv4 ACL, or
// write access given by a capability or by root's own processes, is not
// seen. A default ACL gives nothing on the folder itself, only on what is
// made in it later, and is left out.
#ifndef VORKELT_PLATFORM_PATH_WRITERS_H
#define VORKELT_PLATFORM_PATH_WRITERS_H

#include "platform/short_string.h"

struct path_writers {
  // The DOS form ("C:\BBS") where a drive holds the place, else its host
  // path ("/srv").
  short_string<255> place;
  bool found = false;  // the place exists
  bool directory = false;
  unsigned owner = 0;          // its owner's user id
  unsigned mode = 0;           // permission, set-id and sticky bits (0 for a link)
  bool owner_trusted = false;  // owned by root or by the user this process runs as
  bool group_writes = false;   // its owning group may write it
  bool others_write = false;   // everyone may write it
  bool acl_writes = false;     // an ACL lets a named user (not root nor ours) or group write it
  bool sticky = false;         // a folder whose entries only their owners may rename or remove
};

// Probes the place `step` levels up from dos_path's real host path: 0 is
// the path itself (which need not exist: found is then false), 1 its
// folder, and so on up to "/". False when step lies above "/", or when
// dos_path cannot be resolved at all (its folder missing). A link under the
// last name whose target is missing is judged as the link itself: by its
// owner, its mode bits meaning nothing.
bool probe_path_writers(const char* dos_path, int step, path_writers& found);

#endif
