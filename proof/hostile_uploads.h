// The crafted uploads of the hostile upload proof: traversal names, links
// and devices, names the DOS side cannot have, empty and one-byte archives,
// size claims and bombs, nested, encrypted and twin members, and archives
// whose bytes one reader sees and another does not, in every format.
#ifndef VORKELT_PROOF_HOSTILE_UPLOADS_H
#define VORKELT_PROOF_HOSTILE_UPLOADS_H

#include <string>
#include <vector>

enum outcome { held, published, invisible };

struct upload {
  std::string name;
  std::string bytes;
  outcome expected;
  std::string reason;  // a text the archive's log entry must hold; empty: none asked
};

// Appends every crafted upload to uploads, making the ones the real tools
// must make in the folder make. outside is a host file beside the drive
// that the link members point at.
void add_hostile_uploads(const std::string& make, const std::string& outside, std::vector<upload>& uploads);

#endif
