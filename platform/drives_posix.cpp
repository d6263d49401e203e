/*
 * Fills the shared drive table from the environment at start, then serves directory changes,
 * creation, removal and free space from it. Bad input at start ends the process with a message,
 * whereas the directory calls afterwards return DOS error codes. change_dir and select_drive move
 * the host working directory first and record the move in the table only if it worked, which keeps
 * the two in step when a call fails.
 */
#include "platform/drives.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/drive_table.h"
#include "platform/file_attributes.h"
#include "platform/host_path.h"

namespace {

const char drives_variable[] = "VORKELT_DRIVES";
const char default_drives[] = "C=/";
const int directory_name_bound = 127;

long free_space_override = -1;

[[noreturn]] void stop_at_start(const std::string& message) {
  std::string line = std::string(program_invocation_short_name) + ": " + message + "\n";
  // Nothing else has happened yet, so a failing write has nobody to tell.
  if (write(2, line.data(), line.size()) < 0) {
  }
  end_process(1);
}

[[noreturn]] void stop_bad_entry(const std::string& entry, const char* why) {
  stop_at_start(std::string(drives_variable) + ": bad entry \"" + entry + "\": " + why);
}

// Takes one entry such as "c=/srv". Clearing bit 0x20 turns "c" into "C", and C minus A plus 1
// gives drive 3. The table entry is written only after the last check has passed.
void add_drive(const std::string& entry) {
  // The size test comes first so that the reads of entry[1] and entry[2] stay inside the text;
  // "C=" has size 2 and stops here.
  if (entry.size() < 3 || entry[1] != '=' ||
      !((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z')))
    stop_bad_entry(entry, "expected a drive letter, \"=\" and an absolute host directory");
  if (entry[2] != '/') stop_bad_entry(entry, "the host directory is not an absolute path");
  int drive = (entry[0] & ~0x20) - 'A' + 1;
  drive_table& t = the_drive_table();
  if (t.drives[drive].mapped) stop_bad_entry(entry, "the drive letter is given twice");
  std::string dir = entry.substr(2);
  // realpath resolves links, "." and ".." and drops a trailing slash, so that roots can later be
  // compared as plain text with the working directory. It allocates the result, which must be
  // freed.
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) stop_bad_entry(entry, strerror(errno));
  std::string root = real;
  free(real);
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) stop_bad_entry(entry, "not a directory");
  t.drives[drive].mapped = true;
  t.drives[drive].root = root;
  t.drives[drive].current = root;
}

// A start directory the programs could not name again (an illegal
// character, trailing dots or blanks, or longer than a directory name may
// be) would leave them unable to return to it.
bool dos_form_is_usable(const std::string& dos) {
  if (static_cast<int>(dos.size()) > directory_name_bound) return false;
  // Skips the "C:\" in front. For a drive's root nothing is left and the loop does not run.
  size_t i = 3;
  while (i < dos.size()) {
    size_t end = dos.find('\\', i);
    if (end == std::string::npos) end = dos.size();
    const char* name = dos.c_str() + i;
    int n = static_cast<int>(end - i);
    if (!is_legal_component(name, n) || trimmed_component_length(name, n) != n) return false;
    // "." and ".." pass both tests above, since the dot is legal and the trim returns them whole,
    // so they are refused here.
    if ((n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.')) return false;
    i = end + 1;
  }
  return true;
}

// The range is tested before the table is indexed, so callers may pass any number.
bool valid_drive(int drive) { return drive >= 1 && drive <= 26 && the_drive_table().drives[drive].mapped; }

int move_host_working_dir(const std::string& path) {
  if (chdir(path.c_str()) != 0) return dos_path_not_found;
  return dos_ok;
}

bool is_some_current_dir(const std::string& path) {
  const drive_table& t = the_drive_table();
  for (int d = 1; d <= 26; ++d)
    if (t.drives[d].mapped && t.drives[d].current == path) return true;
  return false;
}

}  // namespace

void start_drives() {
  drive_table& t = the_drive_table();
  // Starts from an empty table, so that a second call does not keep drives of an earlier map or
  // report their letters as given twice.
  t = drive_table();

  const char* value = getenv(drives_variable);
  std::string map = (value == nullptr || value[0] == '\0') ? default_drives : value;
  size_t i = 0;
  // With a trailing ";" as in "C=/;" the last round starts at the very end of the text and yields
  // an empty entry, which is skipped.
  while (i <= map.size()) {
    size_t end = map.find(';', i);
    if (end == std::string::npos) end = map.size();
    std::string entry = map.substr(i, end - i);
    if (!entry.empty()) add_drive(entry);
    i = end + 1;
  }

  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) stop_at_start(std::string("cannot read the working directory: ") + strerror(errno));
  std::string work = cwd;
  free(cwd);
  size_t best_length = 0;
  for (int d = 1; d <= 26; ++d) {
    const drive_entry& e = t.drives[d];
    if (!e.mapped) continue;
    // The added "/" keeps a root "/srv/a" from claiming "/srv/ab". The root "/" needs its own
    // case, because adding a slash would make it "//".
    bool under = e.root == "/" || work == e.root || work.compare(0, e.root.size() + 1, e.root + "/") == 0;
    // Only a longer root replaces the choice, so when two letters name the same directory the
    // lower letter wins.
    if (under && (t.current_drive == 0 || e.root.size() > best_length)) {
      t.current_drive = d;
      best_length = e.root.size();
    }
  }
  if (t.current_drive == 0) stop_at_start("the working directory " + work + " is under no drive of " + drives_variable);
  std::string dos = dos_form_under(t.current_drive, work);
  if (!dos_form_is_usable(dos)) stop_at_start("the working directory " + work + " has no valid DOS name (" + dos + ")");
  // The other drives keep the root that add_drive gave them as current directory.
  t.drives[t.current_drive].current = work;
}

int current_drive() { return the_drive_table().current_drive; }

bool drive_exists(int drive) { return valid_drive(drive); }

void get_current_dir(int drive, short_string<255>& dos_dir) {
  dos_dir.clear();
  // Drive 0 stands for the current drive here; disk_free and drive_exists do not accept it.
  if (drive == 0) drive = current_drive();
  if (!valid_drive(drive)) return;
  dos_dir.assign(dos_form_under(drive, the_drive_table().drives[drive].current).c_str());
}

int change_dir(const char* dos_path) {
  short_string<directory_name_bound> name;
  name.assign(dos_path);
  if (name.empty()) return dos_ok;
  drive_table& t = the_drive_table();
  int drive = t.current_drive;
  bool names_drive = name.length >= 2 && name[1] == ':';
  if (names_drive) {
    char letter = name[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return dos_path_not_found;
    drive = (letter & ~0x20) - 'A' + 1;
    if (!valid_drive(drive)) return dos_path_not_found;
    // A bare "X:" returns to the directory that drive X remembers, so no path is resolved.
    if (name.length == 2) return select_drive(drive);
  }
  std::string host;
  if (resolve_dos_path(name.c_str(), directory_name_bound, path_existing, host) != dos_ok) return dos_path_not_found;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_path_not_found;
  if (drive == t.current_drive || names_drive) {
    // This can still fail after the checks above, for instance for a directory without search
    // permission. The table is untouched until it succeeds, so a failure changes nothing.
    if (move_host_working_dir(host) != dos_ok) return dos_path_not_found;
    t.current_drive = drive;
  }
  t.drives[drive].current = host;
  return dos_ok;
}

int select_drive(int drive) {
  if (!valid_drive(drive)) return dos_path_not_found;
  drive_table& t = the_drive_table();
  if (move_host_working_dir(t.drives[drive].current) != dos_ok) return dos_path_not_found;
  t.current_drive = drive;
  return dos_ok;
}

int make_dir(const char* dos_path) {
  std::string host;
  if (resolve_dos_path(dos_path, directory_name_bound, path_new_last, host) != dos_ok) return dos_path_not_found;
  struct stat st;
  // lstat looks at the name itself, so a link counts as existing even when its target is missing.
  if (lstat(host.c_str(), &st) == 0) return dos_access_denied;
  if (mkdir(host.c_str(), 0700) != 0) return make_failure_error();
  return dos_ok;
}

int remove_dir(const char* dos_path) {
  std::string host;
  if (resolve_dos_path(dos_path, directory_name_bound, path_existing, host) != dos_ok) return dos_path_not_found;
  int attributes = 0;
  // A missing name or a plain file gives 3 before the read-only test can give 5.
  if (host_attributes(host, attributes) != dos_ok || !(attributes & attr_directory)) return dos_path_not_found;
  if (attributes & attr_read_only) return dos_access_denied;
  // Looks at the current directory of each mapped drive, not just the current one; otherwise the
  // table could point at a directory that is gone.
  if (is_some_current_dir(host)) return dos_access_denied;
  // A root is refused even when it is empty and its drive's current directory is elsewhere,
  // because the drive would lose the directory it is mapped to.
  for (int d = 1; d <= 26; ++d)
    if (the_drive_table().drives[d].mapped && the_drive_table().drives[d].root == host) return dos_access_denied;
  if (rmdir(host.c_str()) != 0) return make_failure_error();
  return dos_ok;
}

long disk_free(int drive) {
  if (!valid_drive(drive)) return -1;
  // Comes after the drive check, so an unmapped drive gives -1 even with an override set.
  if (free_space_override >= 0) return free_space_override;
  struct statvfs vfs;
  int rc;
  do {
    rc = statvfs(the_drive_table().drives[drive].root.c_str(), &vfs);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return -1;
  // Widened before multiplying, so the product is not cut to the width of a narrower type. With
  // 3,221,225,472 bytes free the next line returns 2,147,483,647.
  unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return bytes > 2147483647ULL ? 2147483647L : static_cast<long>(bytes);
}

void set_disk_free_override(long bytes) { free_space_override = bytes < 0 ? -1 : bytes; }
