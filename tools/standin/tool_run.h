// Running one of the real Linux tools for a stand-in: the layer's runner
// (platform/host_child.h) with what every tool run here adds.
#ifndef VORKELT_TOOLS_STANDIN_TOOL_RUN_H
#define VORKELT_TOOLS_STANDIN_TOOL_RUN_H

#include <string>

#include "platform/host_child.h"

namespace standin {

// Runs job through run_host_child with these additions:
// - the time limit is timeout_seconds, or VORKELT_TOOL_TIMEOUT's (default
//   300) when that is 0; job.timeout_seconds is not read. A malformed
//   setting runs nothing and writes "<tool> was not run: <why>";
// - the child's environment lacks UNZIP, UNZIPOPT, ZIP, ZIPOPT, ARJ_SW,
//   ARCTEMP and TMPDIR (the tools read them as options or places), on top
//   of whatever job.environment changes;
// - a start failure or a timeout writes its own report line ("unzip could
//   not be run: No such file or directory", "unzip did not end within 300
//   seconds and was stopped"), and error holds the text after the tool's
//   name; an end by a signal leaves "ended by signal N" in error.
// <tool> is the last component of argv[0].
host_child_result run_tool_child(host_child_job job, int timeout_seconds = 0);

// A bare file name given to a tool run in the file's folder: "./" put
// before a name beginning with "-", which the tool would read as options.
std::string bare_name_argument(const std::string& name);

}  // namespace standin

#endif
