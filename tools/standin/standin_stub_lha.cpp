// Stand-in for the LHA role while its real source is absent from the tree.
#include "tools/standin/roles.h"
#include "tools/standin/standin_common.h"

int run_lha_role(int, char**) {
  report_line("LHA: this build has no LHA role");
  return standin_failed;
}
