#include "platform/program_arguments.h"
#include "platform/start.h"
#include "screener/screener_run.h"

namespace {

const program_about about = {
    "vorkelt", "",
    "Screens the archives waiting in the target directory: extracts their programs, has SCAN\n"
    "look at them, has each archive's own archiver test it, re-comments it, publishes it to\n"
    "the destination directory when it passed, and logs every archive.\n"
    "Every setting comes from VORKELT.CFG in the current directory (written by vorkelt-setup,\n"
    "checked by vorkelt-check); drive letters are mapped by VORKELT_DRIVES. See vorkelt(1).\n"};

}  // namespace

int main(int argc, char** argv) {
  // The screener's work comes from its configuration alone: an argument
  // here is a mistake, refused before the area is touched.
  answer_arguments(argc, argv, about);
  platform_start(argc, argv);
  run_screener();
}
