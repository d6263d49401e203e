#include "platform/start.h"
#include "setup/setup_run.h"

int main(int argc, char** argv) {
  platform_start(argc, argv);
  run_setup();
}
