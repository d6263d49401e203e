// The six roles of vorkelt-standin, one per archiver or scanner name the
// setup program searches for. Each takes the program's own argc/argv (argv[0]
// is the name it was called by, the rest the DOS command tail split on
// blanks) after platform_start has run, and returns the exit code.
#ifndef VORKELT_TOOLS_STANDIN_ROLES_H
#define VORKELT_TOOLS_STANDIN_ROLES_H

#include <string>
#include <vector>

namespace standin {

// What the roles return. The screener only tells 0 from the rest; the other
// values are for the operator and the tests.
enum : int {
  standin_ok = 0,
  standin_failed = 1,            // archive damaged, test failed, tool error
  standin_usage = 10,            // arguments not of the expected shape
  standin_nothing_matched = 11,  // extraction ran, but no member matched
};

int run_pkunzip_role(int argc, char** argv);  // pkunzip.exe: extraction, -t test
int run_pkzip_role(int argc, char** argv);    // pkzip.exe: -z re-comment
int run_lha_role(int argc, char** argv);      // lha.exe: e /o, t /o /l
int run_pak_role(int argc, char** argv);      // pak.exe: e, t, h (.arc .pak .sdn)
int run_arj_role(int argc, char** argv);      // arj.exe: e, t, c
int run_scan_role(int argc, char** argv);     // scan.exe: WORKDIR\ [/OPTIONS]

// The ARJ work on already resolved host paths, for the ARJ role itself and
// for PAK when an .sdn turns out to hold an ARJ archive. Each does its own
// limit and content checks and writes its report lines to standard output.
//
// Extraction into work_host (a directory) of the members matching the DOS
// masks (at least one; "*.*" means all). 0 when at least one member landed
// in the work directory, 11 when nothing matched, another nonzero code on
// any failure. The work directory is sanitised afterwards either way.
int arj_extract(const std::string& archive_host, const std::string& work_host,
                const std::vector<std::string>& dos_masks);

// Test; the report names the archive as shown_name. 0 only when intact.
int arj_test(const std::string& archive_host, const std::string& shown_name);

// Replaces the archive comment by the text of comment_host (at most 16
// lines kept). 0 on success; on failure the archive is left as it was.
int arj_set_comment(const std::string& archive_host, const std::string& comment_host);

}  // namespace standin

#endif
