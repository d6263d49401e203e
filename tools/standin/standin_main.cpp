// vorkelt-standin: one program under the six names the setup program
// searches for; the name it is called by chooses the role.
#include <cstdio>
#include <string>

#include "platform/program_arguments.h"
#include "platform/start.h"
#include "tools/standin/ascii_text.h"
#include "tools/standin/dos_paths.h"
#include "tools/standin/roles.h"

namespace standin {
namespace {

// name is lower case and without ".exe", the form main reduces the called name to; an entry
// written otherwise would never match. What run returns becomes the exit status of the process.
struct role_entry {
  const char* name;
  int (*run)(int, char**);
  program_about about;
};

// Names are compared whole, so the order of entries does not matter. A new role also has to be
// added by hand to the list of names in standin_about and in main's error message.
const role_entry roles[] = {
    {"pkunzip",
     run_pkunzip_role,
     {"pkunzip.exe", "ARCHIVE MASK... WORKDIR | -t ARCHIVE",
      "The PKUNZIP stand-in of vorkelt: extracts the members matching the masks into the work\n"
      "directory, or tests the archive, with Info-ZIP unzip. See vorkelt(1).\n"}},
    {"pkzip",
     run_pkzip_role,
     {"pkzip.exe", "-z ARCHIVE <COMMENT",
      "The PKZIP stand-in of vorkelt: replaces the archive's comment by standard input.\n"
      "See vorkelt(1).\n"}},
    {"lha",
     run_lha_role,
     {"lha.exe", "e /o ARCHIVE WORKDIR\\ *.* | t /o /l ARCHIVE",
      "The LHA stand-in of vorkelt: extracts every member into the work directory, or tests\n"
      "the archive, with lhasa and its own header walk. See vorkelt(1).\n"}},
    {"pak",
     run_pak_role,
     {"pak.exe", "e ARCHIVE WORKDIR\\ MASK... | t ARCHIVE | h ARCHIVE <RESPONSE-FILE",
      "The PAK stand-in of vorkelt (.arc, .pak, .sdn): extracts, tests, or replaces the\n"
      "archive's comment (from the file named by the \"@\" response line), with nomarch and\n"
      "its own header walk. See vorkelt(1).\n"}},
    {"arj",
     run_arj_role,
     {"arj.exe", "e ARCHIVE WORKDIR\\ MASK... | t ARCHIVE | c ARCHIVE <RESPONSE-FILE",
      "The ARJ stand-in of vorkelt: extracts, tests, or replaces the archive's comment, with\n"
      "arj and its own header walk. See vorkelt(1).\n"}},
    {"scan",
     run_scan_role,
     {"scan.exe", "WORKDIR\\ [/OPTIONS] | /DATABASE",
      "The SCAN stand-in of vorkelt: scans the work directory with ClamAV (clamscan, or\n"
      "the clamd of VORKELT_CLAMD_CONF); exit status 0 clean, 1 found, 2 failed. /DATABASE\n"
      "prints one line naming the virus database's version and date, and warns when it is\n"
      "older than VORKELT_MAX_DB_AGE_DAYS (7). See vorkelt(1).\n"}},
};

// Used for help and version when the called name matches no role, for instance when the program is
// run as vorkelt-standin itself.
const program_about standin_about = {
    "vorkelt-standin", "(called as pkunzip.exe, pkzip.exe, lha.exe, pak.exe, arj.exe or scan.exe)",
    "The archiver and scanner stand-ins of vorkelt, one program under six names; the name it\n"
    "is called by chooses the role. See vorkelt(1).\n"};

}  // namespace
}  // namespace standin

int main(int argc, char** argv) {
  using namespace standin;
  // argc can be 0, and argv[0] is then null, hence the empty string. "/opt/PKUNZIP.EXE" becomes
  // "pkunzip.exe" here and "pkunzip" after the next line.
  std::string name = to_lower_ascii(path_base_name(argc > 0 ? argv[0] : ""));
  // One ".exe" is cut at most, and a name that is nothing but ".exe" is left whole, so neither
  // "pak.exe.exe" nor ".exe" finds a role.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  // Points into the static table and stays null when nothing matches. It is settled before the
  // help check because the text shown depends on the role.
  const role_entry* role = nullptr;
  for (const role_entry& r : roles)
    if (name == r.name) role = &r;
  // Exactly "--help" or "--version"; every other tail is the role's work.
  answer_help_or_version(argc, argv, role ? role->about : standin_about);
  platform_start(argc, argv);
  if (role) return role->run(argc, argv);
  // Goes to standard error, since standard output may be redirected as the test report. The name
  // shown is the lower-cased, shortened one that was looked up; the nonzero status makes the
  // screener count the call as failed.
  std::fprintf(
      stderr,
      "vorkelt-standin: called as \"%s\"; call it as pkunzip.exe, pkzip.exe, lha.exe, pak.exe, arj.exe or scan.exe\n",
      name.c_str());
  return standin_usage;
}
