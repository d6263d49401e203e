/*
 * Answers the program arguments first, then starts the platform layer and hands over to the setup
 * run. That run ends the process itself, so control does not come back to main.
 */
#include "platform/program_arguments.h"
#include "platform/start.h"
#include "setup/setup_run.h"

namespace {

const program_about about = {"vorkelt-setup", "",
                             "Asks for the settings of the screener (finding the archivers and SCAN on PATH) and\n"
                             "writes VORKELT.CFG into the current directory, replacing one that is there.\n"
                             "The target and destination directories and the comment file must exist first.\n"
                             "See vorkelt-setup(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  answer_arguments(argc, argv, about);
  platform_start(argc, argv);
  run_setup();
}
