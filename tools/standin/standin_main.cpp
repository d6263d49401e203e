// vorkelt-standin: one program under the six names the setup program
// searches for; the name it is called by chooses the role.
#include <cstdio>
#include <string>

#include "platform/start.h"
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"

namespace {

struct role_entry {
  const char* name;
  int (*run)(int, char**);
};

const role_entry roles[] = {
    {"pkunzip", run_pkunzip_role}, {"pkzip", run_pkzip_role}, {"lha", run_lha_role},
    {"pak", run_pak_role},         {"arj", run_arj_role},     {"scan", run_scan_role},
};

}  // namespace

int main(int argc, char** argv) {
  platform_start(argc, argv);
  std::string name = to_lower_ascii(path_base_name(argc > 0 ? argv[0] : ""));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  for (const role_entry& role : roles)
    if (name == role.name) return role.run(argc, argv);
  std::fprintf(stderr, "vorkelt-standin: called as \"%s\"; call it as pkunzip.exe, pkzip.exe, lha.exe, pak.exe, arj.exe or scan.exe\n",
               name.c_str());
  return standin_usage;
}
