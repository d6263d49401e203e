#include "platform/start.h"
#include "screener/screener_run.h"

int main(int argc, char** argv) {
  // The screener takes nothing from its command line.
  platform_start(argc, argv);
  run_screener();
}
