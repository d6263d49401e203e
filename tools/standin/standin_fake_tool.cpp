// A tool that never ends, and leaves a child of its own behind: the time
// limit must stop both. Writes "<pid> <child pid>" to $FAKE_TOOL_PIDS.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  if (const char* file = std::getenv("FAKE_TOOL_PIDS")) {
    std::string text = std::to_string(getpid()) + " " + std::to_string(child) + "\n";
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ssize_t ignored = write(fd, text.data(), text.size());
      (void)ignored;
      close(fd);
    }
  }
  for (;;) pause();
}
