// Process start: the drive map, the executable's folder, and the guards
// that give the terminal back on every way out.
#include "platform/start.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/drives.h"
#include "platform/upload_pin.h"

namespace {

char folder[PATH_MAX] = ".";

// Signals that end the process by default and may arrive while the
// terminal is in our mode.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Faults: returning from the handler repeats the fault under the previous
// disposition (the default, or a sanitizer's reporter).
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction previous[NSIG];

bool is_fault(int sig) {
  for (int f : fault_signals)
    if (f == sig) return true;
  return false;
}

void restore_and_end(int sig) {
  pin_put_back_at_exit();
  console_release_terminal();
  sigaction(sig, &previous[sig], nullptr);
  if (is_fault(sig)) return;
  raise(sig);
}

void guard(int sig) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0) return;
  // A signal ignored by whoever started us (nohup) stays ignored.
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = restore_and_end;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  sigaction(sig, &action, &previous[sig]);
}

void remember_folder(char** argv) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
  } else if (!(argv && argv[0] && realpath(argv[0], path))) {
    return;
  }
  char* slash = strrchr(path, '/');
  if (!slash) return;
  if (slash == path)
    slash[1] = '\0';
  else
    *slash = '\0';
  strcpy(folder, path);
}

}  // namespace

void platform_start(int, char** argv) {
  remember_folder(argv);
  for (int sig : ending_signals) guard(sig);
  for (int sig : fault_signals) guard(sig);
  atexit(console_release_terminal);
  start_drives();
}

const char* executable_folder() { return folder; }
