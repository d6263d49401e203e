// A Linux tool gone wrong, put on PATH in place of a real one (unzip,
// clamscan ...). What it does is written in NAME.mode beside it:
//   hang      never ends (the stand-ins' time limit must stop it)
//   segv      dies by SIGSEGV
//   exit N    ends with exit code N
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 120;
  self[n] = '\0';
  std::string mode;
  std::ifstream(std::string(self) + ".mode") >> mode;
  if (mode == "hang") {
    for (;;) pause();
  }
  if (mode == "segv") {
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return 121;
  }
  if (mode == "exit") {
    int code = 0;
    std::ifstream(std::string(self) + ".mode") >> mode >> code;
    return code;
  }
  return 122;
}
