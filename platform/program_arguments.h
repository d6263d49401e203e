// The arguments every program of the package answers, before anything else
// happens: --help and --version print to standard output and end the
// process with exit status 0. Called first in main, before platform_start,
// so that neither answer reads the drive map or touches a file.
#ifndef VORKELT_PLATFORM_PROGRAM_ARGUMENTS_H
#define VORKELT_PLATFORM_PROGRAM_ARGUMENTS_H

struct program_about {
  const char* name;   // as the operator calls it: "vorkelt-setup", "pkunzip.exe"
  const char* usage;  // the synopsis after the name, "" for none
  const char* text;   // what it does, lines ended by "\n"
};

// Exit status of a usage error.
constexpr int usage_error_exit_code = 2;

// For a program that takes no arguments: answers --help and --version; any
// other argument is a usage error: one line on standard error naming it and
// exit status 2, with nothing touched. Returns only when argc is 1.
void answer_arguments(int argc, char** argv, const program_about& about);

// For a program whose arguments are its work (the command interpreter's
// line, a stand-in's command tail): only an argument vector that is exactly
// "--help" or "--version" is answered; any other returns untouched.
void answer_help_or_version(int argc, char** argv, const program_about& about);

// The package's version, as --version shows it: "1.0".
extern const char package_version[];

#endif
