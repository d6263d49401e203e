/*
 * Judges who can change the start places and the target directory, and turns each finding into
 * verdict lines with a remedy. The start places get one verdict from the screener's own
 * start_exposure, and any exposure is a FAIL. The target gets two, first for its owner and then
 * for its mode, and these are only OK or WARN. Both paths share writers_of and mode_text for their
 * wording, and the target path needs the target_ok that an earlier check left in the state.
 */
#include "check/check_places.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "check/check_report.h"
#include "check/check_tails.h"
#include "check/check_words.h"
#include "platform/path_writers.h"
#include "screener/start_guard.h"

namespace check {

namespace {

// The mask drops the file type bits but keeps the sticky bit: 0100666 reads "0666" and 041777
// reads "1777". Four digits and the terminator fit the buffer.
std::string mode_text(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::string this_user() { return "this user (uid " + std::to_string(geteuid()) + ")"; }

// Who may write a place besides its owner, in the operator's words; empty
// when nobody may.
std::string writers_of(const path_writers& found) {
  const char* who[3];
  int count = 0;
  if (found.group_writes) who[count++] = "its group";
  if (found.others_write) who[count++] = "everyone";
  if (found.acl_writes) who[count++] = "a user or group its ACL names";
  std::string writers;
  // The last name is joined with "and", the earlier ones with commas: three writers read "its
  // group, everyone and a user or group its ACL names".
  for (int i = 0; i < count; ++i) {
    if (i > 0) writers += i == count - 1 ? " and " : ", ";
    writers += who[i];
  }
  return writers;
}

}  // namespace

void check_start_places(check_state& state, const char* config_name) {
  path_writers found;
  // Returns one exposure and describes its place in found, so a run names one place at a time even
  // when several are exposed.
  place_exposure exposure = start_exposure(config_name, found);
  if (exposure == place_trusted) {
    ok(state, "start directory " + state.start_dos +
                  ", the folders above it, the configuration and the state files there can be changed by no one "
                  "but root and " +
                  this_user());
    return;
  }
  short_string<255> line;
  // The refusal quotes the line built by the screener's own function, so the operator can match it
  // with what the screener prints.
  make_exposure_line(exposure, found.place, line);
  std::string place = string_of(found.place);
  std::string refusal = ", so the screener refuses to run in " + state.start_dos + ": \"" + string_of(line) +
                        "\"; whoever can change it could have the screener, run as root or as this user, act for "
                        "them";
  // A foreign owner is told before any mode, with chown as its remedy, because that owner could
  // set the write bits again after a chmod.
  if (exposure == place_owned_by_another) {
    fail(state, place + " belongs to uid " + std::to_string(found.owner) + ", neither root nor " + this_user() +
                    refusal + "; give it to root or to the screener's user (chown), or remove it");
    return;
  }
  bool is_start = place == state.start_dos;
  bool above = found.directory && !is_start;
  fail(state, place + " can be written by " + writers_of(found) + " (mode " + mode_text(found.mode) + ")" + refusal +
                  "; take those write bits away (chmod go-w" +
                  (found.acl_writes ? "; setfacl -x for the ACL's entries" : "") + ")" +
                  (above ? ", or give this folder above the start directory the sticky bit (chmod +t)" : ""));
}

void check_target_places(check_state& state) {
  if (!state.target_ok) return;
  path_writers found;
  // A place that cannot be probed gets no verdict here, neither OK nor WARN.
  if (!probe_path_writers(setting(state, slot::target_dir).c_str(), 0, found) || !found.found) return;
  std::string target = "target directory " + string_of(found.place);
  std::string owner = found.owner == 0 ? "root" : "uid " + std::to_string(found.owner);
  if (found.owner_trusted) {
    ok(state, target + " is owned by " + (found.owner == 0 ? "root" : this_user()) +
                  ": no uploader can change its mode or rename what others put there unless its mode lets them");
  } else {
    warn(state, target + " is owned by " + owner + ", neither root nor " + this_user() +
                    ": that account (an FTP daemon's upload account, say) may rename or delete anything there, "
                    "every upload and the screener's work directories alike, and change its mode; give it to "
                    "root or the screener's user and let the uploaders write through its group or everyone, "
                    "with the sticky bit");
  }
  // Empty means that only the owner can write, so the sticky bit matters only in the two later
  // branches.
  std::string writers = writers_of(found);
  std::string mode = " (mode " + mode_text(found.mode) + ")";
  if (writers.empty()) {
    ok(state, target + " can be written only by its owner, " + owner + mode +
                  ": the uploads must come as that user, and no uploader can touch another's");
  } else if (found.sticky) {
    ok(state, target + " can be written by " + writers + " with the sticky bit" + mode +
                  ": each uploader may rename or delete only their own uploads" +
                  (found.owner_trusted ? "; with its owner, the safest" : ", its owner any"));
  } else {
    warn(state, target + " can be written by " + writers + " without the sticky bit" + mode +
                    ": any uploader may rename or delete another's upload, or put a file of their own under its "
                    "name before it is screened; give it the sticky bit (chmod +t)");
  }
}

}  // namespace check
