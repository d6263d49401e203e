// Fixtures for the stand-in role tests: a scratch drive C: with an UPLOAD
// folder and its WORK folder, the built stand-ins run as real processes,
// and archives written byte by byte where the real tools refuse to make
// the hostile ones (traversal names, links).
#ifndef VORKELT_TOOLS_STANDIN_TEST_SUPPORT_H
#define VORKELT_TOOLS_STANDIN_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/crc.h"
#include "formats/test_archives.h"
#include "testing/test_support.h"
using test_support::child_result;

struct standin_drive {
  std::string root;    // host folder of drive C:
  std::string upload;  // root/UPLOAD, the stand-ins' working directory
  std::string work;    // root/UPLOAD/WORK
};

standin_drive make_standin_drive(const std::string& tag);

// Runs build/bin/tools/<name> with args in drive.upload, VORKELT_DRIVES
// mapping C: onto drive.root, plus env changes; stdin_data is fed to
// standard input when given, else the null device.
child_result run_standin(const standin_drive& drive, const std::string& name, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string* stdin_data = nullptr);

// The same with standard output redirected into report_path (created or
// replaced, a regular file), as the screener's command interpreter does
// with ">": out holds the file's contents afterwards, err stays empty
// (standard error is the test's own).
child_result run_standin_into_file(const standin_drive& drive, const std::string& name,
                                   const std::vector<std::string>& args, const std::string& report_path,
                                   const std::vector<std::string>& env = {});

// Runs a real tool (zip, arj ...) in a folder; EXPECTs nothing.
child_result run_tool(const std::string& cwd, const std::vector<std::string>& argv);

// Sorted names in a folder ("." and ".." left out).
std::vector<std::string> folder_names(const std::string& folder);

// Every entry under root whose name contains needle, searched recursively
// (links not followed), for traversal checks.
std::vector<std::string> find_names_containing(const std::string& root, const std::string& needle);

using formats::crc32_of;

// A member of the archives below (formats/test_archives.h).
using member = formats::archive_member;

// A zip of stored members (formats::stored_zip), stamped some day in 2025.
std::string make_stored_zip(const std::vector<member>& members, const std::string& comment = "");

// An ARJ archive of stored members, made as on DOS (formats::stored_arj).
std::string make_stored_arj(const std::vector<member>& members);

// The public EICAR test text, built from two halves so no source holds it.
std::string eicar_text();

// A folder with EICAR signatures (.ndb and .hdb) for clamscan -d.
std::string write_eicar_database(const std::string& folder);

// Line list of a report redirected into a file, with its CR LF ends
// checked: false when any line ends with a bare LF.
bool split_crlf_report(const std::string& report, std::vector<std::string>& lines);

// Line list of console output read through a pipe, with its LF ends
// checked: false when any line ends with CR LF.
bool split_lf_report(const std::string& report, std::vector<std::string>& lines);

#endif
