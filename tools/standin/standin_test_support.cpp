/*
 * Builds the scratch drive, runs programs against it and makes the fixtures and report checks that
 * role tests share. A test first calls make_standin_drive, then hands the result to run_standin or
 * run_standin_into_file, which both build their child through standin_child and so share its
 * working directory and drive mapping. Captured output can go to one of the two report splitters,
 * and folder_names and find_names_containing show what a run left on disk.
 */
#include "tools/standin/standin_test_support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

using namespace test_support;

standin_drive make_standin_drive(const std::string& tag) {
  standin_drive d;
  d.root = make_scratch_dir(tag);
  d.upload = d.root + "/UPLOAD";
  d.work = d.upload + "/WORK";
  // UPLOAD has to exist before WORK, because mkdir makes only the last part of a path.
  mkdir(d.upload.c_str(), 0755);
  mkdir(d.work.c_str(), 0755);
  return d;
}

namespace {

// The built stand-in under name, in drive.upload, with C: on drive.root.
child_options standin_child(const standin_drive& drive, const std::string& name, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
  child_options o;
  o.argv.push_back(bin_path("tools/" + name));
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = {"VORKELT_DRIVES=C=" + drive.root};
  o.env.insert(o.env.end(), env.begin(), env.end());
  o.cwd = drive.upload;
  return o;
}

}  // namespace

child_result run_standin(const standin_drive& drive, const std::string& name, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string* stdin_data) {
  child_options o = standin_child(drive, name, args, env);
  if (stdin_data != nullptr) {
    // The pointer decides, not the length: a pointer to an empty string still turns the null
    // device off.
    o.stdin_null = false;
    o.stdin_data = *stdin_data;
  }
  // Only this runner sets its own time limit; the other two keep the default of child_options.
  o.timeout_seconds = 60;
  return run_child(o);
}

child_result run_standin_into_file(const standin_drive& drive, const std::string& name,
                                   const std::vector<std::string>& args, const std::string& report_path,
                                   const std::vector<std::string>& env) {
  child_options o = standin_child(drive, name, args, env);
  o.stdout_path = report_path;
  child_result result = run_child(o);
  // Standard output went to the file, so out is filled from there once run_child has returned.
  result.out = read_file(report_path);
  return result;
}

child_result run_tool(const std::string& cwd, const std::vector<std::string>& argv) {
  child_options o;
  o.argv = argv;
  o.cwd = cwd;
  return run_child(o);
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
  }
  // readdir promises no order, so sorting is what lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> find_names_containing(const std::string& root, const std::string& needle) {
  std::vector<std::string> found;
  for (const std::string& n : folder_names(root)) {
    std::string path = root + "/" + n;
    // A matching folder is reported itself and still searched below, so its path comes before
    // those of matches inside it.
    if (n.find(needle) != std::string::npos) found.push_back(path);
    struct stat st;
    // lstat looks at the link itself, so a link to a folder is not entered and the search can
    // neither leave root nor loop.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> deeper = find_names_containing(path, needle);
      found.insert(found.end(), deeper.begin(), deeper.end());
    }
  }
  return found;
}

namespace {
// The stamp of every zip and ARJ fixture.
constexpr uint32_t fixture_dos_stamp = 0x5A216000u;
}  // namespace

std::string make_stored_zip(const std::vector<member>& members, const std::string& comment) {
  return formats::stored_zip(members, comment, fixture_dos_stamp).bytes;
}

std::string make_stored_arj(const std::vector<member>& members) {
  return formats::stored_arj(members, "FIXTURE.ARJ", fixture_dos_stamp).bytes;
}

std::string eicar_text() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

std::string write_eicar_database(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  std::string hex;
  const char* digits = "0123456789abcdef";
  for (unsigned char c : std::string("EICAR-STANDARD-ANTIVIRUS-TEST-FILE")) {
    // High half first, two digits a byte: E is 0x45 and becomes "45".
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  write_file(folder + "/test.ndb", "Test.EICAR.NDB:0:*:" + hex + "\n");
  // A .hdb line gives a hash, a file size and a name, so it matches only a whole file of 68 bytes.
  // The .ndb line above has * as its offset, so its hex text may match anywhere in a file.
  write_file(folder + "/test.hdb", "44d88612fea8a8f36de82e1278abb02f:68:Test.EICAR.HDB\n");
  return folder;
}

bool split_crlf_report(const std::string& report, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  bool ok = true;
  while (start < report.size()) {
    size_t lf = report.find('\n', start);
    // A last piece with no line end is kept as a line and leaves ok as it was.
    if (lf == std::string::npos) {
      lines.push_back(report.substr(start));
      break;
    }
    // The lf == start test comes first so that lf - 1 is not taken at index 0. Splitting goes on
    // after a bad end: "a\r\nb\n" gives the lines a and b, and false.
    if (lf == start || report[lf - 1] != '\r') ok = false;
    size_t end = (lf > start && report[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back(report.substr(start, end - start));
    start = lf + 1;
  }
  return ok;
}

bool split_lf_report(const std::string& report, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  bool ok = true;
  while (start < report.size()) {
    size_t lf = report.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(report.substr(start));
      break;
    }
    // The CR stays in the line here, so "a\r\n" gives "a\r" and false, and a failed comparison
    // shows the stray character.
    if (lf > start && report[lf - 1] == '\r') ok = false;
    lines.push_back(report.substr(start, lf - start));
    start = lf + 1;
  }
  return ok;
}
