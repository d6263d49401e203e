// Stand-in for the PAK role while its real source is absent from the tree.
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"

int run_pak_role(int, char**) {
  report_line("PAK: this build has no PAK role");
  return standin_failed;
}
