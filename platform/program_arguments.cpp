#include "platform/program_arguments.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef VORKELT_VERSION
#define VORKELT_VERSION "1.0"
#endif

const char package_version[] = VORKELT_VERSION;

namespace {

// A write error (a closed or full standard output) is the one failure of an
// answer; it shows in the exit status.
[[noreturn]] void end_after_output() { exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1); }

void answer_if_asked(int argc, char** argv, const program_about& about) {
  if (argc != 2) return;
  if (strcmp(argv[1], "--help") == 0) {
    printf("usage: %s%s%s\n%s", about.name, about.usage[0] ? " " : "", about.usage, about.text);
    end_after_output();
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("%s (vorkelt) %s\n", about.name, package_version);
    end_after_output();
  }
}

}  // namespace

void answer_help_or_version(int argc, char** argv, const program_about& about) { answer_if_asked(argc, argv, about); }

void answer_arguments(int argc, char** argv, const program_about& about) {
  answer_if_asked(argc, argv, about);
  if (argc <= 1) return;
  // The argument as typed, but never a control character on the operator's
  // terminal, and one line whatever its length.
  char shown[64 * 4 + 1];
  size_t n = 0;
  const unsigned char* a = reinterpret_cast<const unsigned char*>(argv[1]);
  for (size_t i = 0; a[i] != '\0' && i < 64; ++i) {
    if (a[i] >= 32 && a[i] < 127 && a[i] != '\\' && a[i] != '"') {
      shown[n++] = static_cast<char>(a[i]);
    } else {
      snprintf(shown + n, 5, "\\x%02X", a[i]);
      n += 4;
    }
  }
  shown[n] = '\0';
  fprintf(stderr, "%s: unexpected argument \"%s%s\": %s takes no arguments (%s --help)\n", about.name, shown,
          strlen(argv[1]) > 64 ? "..." : "", about.name, about.name);
  exit(usage_error_exit_code);
}
