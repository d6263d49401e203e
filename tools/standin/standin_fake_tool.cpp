// A tool that never ends, and leaves a child of its own behind: the time
// limit must stop both. Writes "<pid> <child pid>" to $FAKE_TOOL_PIDS.
// With $FAKE_TOOL_WRITE="FILES BYTES" it is a decoder taken over by its
// input instead: it writes FILES files of BYTES bytes each into its working
// directory, 64 KiB a write, and exits 0. With $FAKE_TOOL_DIE="BYTES NAME"
// it is a decoder killed while it writes: NAME gets BYTES bytes, and then
// the tool dies by SIGKILL.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int write_files(const char* how) {
  long files = 0, bytes = 0;
  if (std::sscanf(how, "%ld %ld", &files, &bytes) != 2) return 2;
  std::string block(65536, 'w');
  for (long n = 0; n < files; ++n) {
    std::string name = "f" + std::to_string(n);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 3;
    for (long left = bytes; left > 0; left -= static_cast<long>(block.size()))
      if (write(fd, block.data(), static_cast<size_t>(left < 65536 ? left : 65536)) < 0) return 4;
    close(fd);
  }
  return 0;
}

}  // namespace

int die_while_writing(const char* how) {
  long bytes = 0;
  char name[256];
  if (std::sscanf(how, "%ld %255s", &bytes, name) != 2) return 2;
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 3;
  std::string part(static_cast<size_t>(bytes), 'p');
  if (write(fd, part.data(), part.size()) < 0) return 4;
  close(fd);
  kill(getpid(), SIGKILL);
  return 5;
}

int main() {
  if (const char* how = std::getenv("FAKE_TOOL_WRITE")) return write_files(how);
  if (const char* how = std::getenv("FAKE_TOOL_DIE")) return die_while_writing(how);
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
