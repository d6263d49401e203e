/*
 * Lays out a scratch drive for a proof run and builds the environment that points the screener at
 * it. make_proof_drive comes first; the caller then maps letters to folders with drive_list and
 * passes the result, with the drive's clamdb, to screener_environment. count_occurrences serves
 * the checks on the output afterwards.
 */
#include "proof/proof_drive.h"

#include <sys/stat.h>

#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

proof_drive make_proof_drive(const std::string& tag, const char* comment) {
  proof_drive drive;
  drive.base = make_scratch_dir(tag);
  drive.c = drive.base + "/c";
  drive.bbs = drive.c + "/BBS";
  drive.upload = drive.c + "/UPLOAD";
  drive.files = drive.c + "/FILES";
  drive.tools = drive.c + "/TOOLS";
  // Parents stand before children in the list, since mkdir makes one level only.
  for (const std::string& dir : {drive.c, drive.bbs, drive.upload, drive.files, drive.tools}) mkdir(dir.c_str(), 0755);
  drive.command_installed = copy_program(bin_path("vorkelt-command"), drive.tools + "/COMMAND.COM");
  drive.clamdb = write_eicar_database(drive.base + "/clamdb");
  write_file(drive.bbs + "/COMMENT.TXT", comment);
  return drive;
}

bool copy_program(const std::string& from, const std::string& to) {
  std::string bytes = read_file(from);
  write_file(to, bytes);
  chmod(to.c_str(), 0755);
  return !bytes.empty();
}

std::string drive_list(const std::map<std::string, std::string>& drives) {
  std::string list;
  for (const auto& [letter, folder] : drives) {
    if (!list.empty()) list += ";";
    list += letter + "=" + folder;
  }
  return list;
}

std::vector<std::string> screener_environment(const std::string& drives, const std::string& clamdb) {
  return {"VORKELT_DRIVES=" + drives, "VORKELT_CLAMAV_DB=" + clamdb, "VORKELT_CLAMD_CONF",
          "COMSPEC=C:\\TOOLS\\COMMAND.COM"};
}

size_t count_occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The next search starts behind the last match, so aa counts twice in aaaa; what must not be
  // empty, or p would never advance.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}
