// Every program of the package, run as built: --help and --version answer
// and touch nothing; an argument where none is taken is one line and exit
// status 2; the programs that work on their arguments keep doing so.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

using namespace test_support;

namespace {

const std::vector<std::string> standin_names = {"pkunzip.exe", "pkzip.exe", "lha.exe",
                                                "pak.exe",     "arj.exe",   "scan.exe"};

struct program {
  std::string name;  // as it answers
  std::string path;
  bool takes_arguments;
};

std::vector<program> package_programs() {
  std::vector<program> all = {
      {"vorkelt", bin_path("vorkelt"), false},
      {"vorkelt-setup", bin_path("vorkelt-setup"), false},
      {"vorkelt-check", bin_path("vorkelt-check"), true},
      {"vorkelt-command", bin_path("vorkelt-command"), true},
  };
  for (const std::string& name : standin_names) all.push_back({name, bin_path("tools/" + name), true});
  return all;
}

// Every file under root with its bytes, and every directory.
void snapshot(const std::string& root, const std::string& relative, std::map<std::string, std::string>& seen) {
  DIR* dir = opendir((root + relative).c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = relative + "/" + name;
    struct stat st;
    if (lstat((root + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      seen[path + "/"] = "";
      snapshot(root, path, seen);
    } else {
      seen[path] = read_file(root + path);
    }
  }
  closedir(dir);
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> seen;
  snapshot(root, "", seen);
  return seen;
}

// A file area that a real run would change: a configuration, a comment
// file, an upload waiting.
struct area {
  std::string root = make_scratch_dir("arguments");
  area() {
    const char* values[] = {"C:\\UPLOAD",
                            "WORK",
                            "SPARES",
                            "E:\\tools\\scan.exe",
                            "E:\\tools\\pkunzip.exe",
                            " *.com *.exe *.ovr",
                            " /NOMEM",
                            "",
                            "",
                            " e",
                            "",
                            "C:\\BBS\\VORKELT.LOG",
                            "E:\\tools\\pkzip.exe",
                            "C:\\FILES",
                            "C:\\BBS\\COMMENT.TXT"};
    std::string config;
    for (const char* v : values) config += std::string(v) + (v[0] ? ";" : "") + "\r\n";
    write_file(root + "/BBS/VORKELT.CFG", config + "\r\n");
    write_file(root + "/BBS/COMMENT.TXT", "Screened.\r\n");
    write_file(root + "/BBS/VORKELT.LOG", "");
    write_file(root + "/UPLOAD/WAITING.ZIP", "not even a zip");
    mkdir((root + "/FILES").c_str(), 0755);
  }
  ~area() { remove_tree(root); }
  child_result run(const program& p, const std::vector<std::string>& arguments, bool drives_valid = true) {
    child_options o;
    o.argv = {p.path};
    o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
    std::string bin = bin_path("vorkelt");
    bin.erase(bin.rfind('/'));
    // A malformed drive map stops every program at its start: an answer
    // given anyway was given before the program looked at anything.
    o.env = {drives_valid ? "VORKELT_DRIVES=C=" + root + ";E=" + bin : "VORKELT_DRIVES=not a drive map", "COMSPEC"};
    o.cwd = root + "/BBS";
    o.timeout_seconds = 30;
    return run_child(o);
  }
};

int lines_in(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(ProgramArguments, HelpAndVersionAnswerAndTouchNothing) {
  area a;
  std::map<std::string, std::string> before = snapshot(a.root);
  for (const program& p : package_programs()) {
    for (bool drives_valid : {true, false}) {
      SCOPED_TRACE(p.name + (drives_valid ? "" : " (malformed drive map)"));
      child_result help = a.run(p, {"--help"}, drives_valid);
      EXPECT_EQ(0, help.exit_code) << help.err;
      EXPECT_EQ(0u, help.out.find("usage: " + p.name)) << help.out;
      EXPECT_NE(std::string::npos, help.out.find("(1)")) << "names its manual page: " << help.out;
      EXPECT_EQ("", help.err);
      child_result version = a.run(p, {"--version"}, drives_valid);
      EXPECT_EQ(0, version.exit_code) << version.err;
      EXPECT_EQ(p.name + " (vorkelt) " VORKELT_VERSION "\n", version.out);
      EXPECT_EQ("", version.err);
    }
  }
  EXPECT_EQ(before, snapshot(a.root)) << "a --help or --version run changed the area";
}

// vorkelt and vorkelt-setup take no arguments: any is a usage error, and
// nothing is screened or written.
TEST(ProgramArguments, AnyOtherArgumentOfAProgramThatTakesNoneIsAUsageError) {
  area a;
  std::map<std::string, std::string> before = snapshot(a.root);
  const std::vector<std::vector<std::string>> argument_lists = {
      {"foo"}, {"-h"}, {"--help", "extra"}, {"--version", "--help"}, {"--hel"}, {""}, {"C:\\UPLOAD"}, {"x\x1b[2J"}};
  for (const program& p : package_programs()) {
    if (p.takes_arguments) continue;
    for (const auto& arguments : argument_lists) {
      SCOPED_TRACE(p.name + " " + arguments[0]);
      child_result r = a.run(p, arguments);
      EXPECT_EQ(2, r.exit_code) << r.out << r.err;
      EXPECT_EQ("", r.out);
      EXPECT_EQ(1, lines_in(r.err)) << r.err;
      EXPECT_EQ(0u, r.err.find(p.name + ": unexpected argument \"")) << r.err;
      EXPECT_EQ(std::string::npos, r.err.find('\x1b')) << "control characters are shown escaped";
    }
  }
  EXPECT_EQ(before, snapshot(a.root)) << "a refused run changed the area";
}

// The programs that take arguments answer only an argument vector that is
// exactly --help or --version; everything else is their work as before.
TEST(ProgramArguments, ProgramsWithArgumentsKeepTheirOwnMeaning) {
  area a;
  struct {
    std::string program;
    std::vector<std::string> arguments;
    int exit_code;
    const char* said;  // in the output or the error
  } cases[] = {
      {"vorkelt-check", {"-x"}, 2, "vorkelt-check: usage: vorkelt-check [CONFIGURATION-FILE | DIRECTORY]"},
      {"vorkelt-check", {"VORKELT.CFG", "extra"}, 2, "usage: vorkelt-check"},
      {"vorkelt-check", {"--help", "extra"}, 2, "usage: vorkelt-check"},
      {"vorkelt-command", {"--help", "now"}, 1, "usage: vorkelt-command /c COMMAND LINE"},
      {"vorkelt-command", {"/c", "--help"}, 1, "Bad command or file name"},
      {"pkunzip.exe", {"--help", "X.ZIP"}, 1, "PKUNZIP: --help: file not found"},
      {"scan.exe", {"--version", "C:\\NOWHERE\\"}, 2, "SCAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arguments[0]);
    program p;
    for (const program& q : package_programs())
      if (q.name == c.program) p = q;
    child_result r = a.run(p, c.arguments);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.said)) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("(vorkelt) ")) << "answered as --version: " << r.out;
  }
}

}  // namespace
