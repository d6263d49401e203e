// Environment variables, in DOS form.
#ifndef VORKELT_PLATFORM_ENVIRONMENT_H
#define VORKELT_PLATFORM_ENVIRONMENT_H

#include <string>

#include "platform/short_string.h"

// Reads a variable into value (cut to 255); false and empty when unset.
// PATH is given in DOS form: each host directory translated through the
// drive map, joined with ";"; directories under no drive are left out.
// COMSPEC, when set, is translated through the drive map when it begins
// with "/" and taken as a DOS path otherwise; when unset, it names
// vorkelt-command beside the running executable, in DOS form. A host path
// that no drive holds (the default's included) gives an empty value, which
// execute_command_interpreter (process.h) takes for that host path.
bool read_environment(const char* name, short_string<255>& value);

constexpr char comspec_variable[] = "COMSPEC";

// The host path of the command interpreter COMSPEC names: its value when it
// begins with "/", else vorkelt-command beside the running executable.
std::string command_interpreter_host_path();

#endif
