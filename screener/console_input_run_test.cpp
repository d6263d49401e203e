// Console input as an operator meets it, with the built screener, the real
// stand-ins and the real archivers: a configuration and a comment given on
// standard input after the configuration prompt (a pipe), and a
// configuration typed at the terminal and ended with Ctrl-Z.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

using namespace test_support;

namespace {

const char config_prompt[] = "WARNING!! Configuration file not found! -Input path to configuration file:";
const char no_destination[] = "No destination directory set";

child_result run_in(const std::string& cwd, const std::vector<std::string>& argv) {
  child_options o;
  o.argv = argv;
  o.cwd = cwd;
  return run_child(o);
}

std::string crlf_lines(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& v : values) text += (v.empty() ? "" : v + ";") + "\r\n";
  return text;
}

// A file area with one clean zip waiting; E: holds the built programs.
struct area {
  std::string root = make_scratch_dir("console-input");
  area() {
    write_file(root + "/db/test.ndb", "Test.Sig:0:*:0102030405060708090a\n");
    write_file(root + "/BBS/VORKELT.LOG", "");
    mkdir((root + "/FILES").c_str(), 0755);
    write_file(root + "/make/CLEAN.COM", "MZ a harmless program\r\n");
    mkdir((root + "/UPLOAD").c_str(), 0755);
    run_in(root + "/make", {"zip", "-q", root + "/UPLOAD/CLEAN.ZIP", "CLEAN.COM"});
  }
  ~area() { remove_tree(root); }
  // Only the zip batch runs: no LHA, PAK or ARJ is configured.
  std::string config(const std::string& comment_path) const {
    return crlf_lines({"C:\\UPLOAD", "WORK", "SPARES", "E:\\tools\\scan.exe", "E:\\tools\\pkunzip.exe",
                       " *.com *.exe *.ovr", " /NOMEM", "", "", " e", "", "C:\\BBS\\VORKELT.LOG",
                       "E:\\tools\\pkzip.exe", "C:\\FILES", comment_path, ""});
  }
  child_options screener() const {
    child_options o;
    o.argv = {bin_path("vorkelt")};
    std::string bin = bin_path("vorkelt");
    bin.erase(bin.rfind('/'));
    o.env = {"VORKELT_DRIVES=C=" + root + ";E=" + bin, "VORKELT_CLAMAV_DB=" + root + "/db", "COMSPEC"};
    o.cwd = root + "/BBS";
    o.timeout_seconds = 60;
    return o;
  }
  bool published() const { return path_exists(root + "/FILES/CLEAN.ZIP") && !path_exists(root + "/UPLOAD/CLEAN.ZIP"); }
  std::string comment_of_published() const { return run_in(root, {"unzip", "-zq", root + "/FILES/CLEAN.ZIP"}).out; }
};

// The console takes its answer and nothing after it: the configuration
// lines that follow an empty answer are read as the configuration, and a
// comment after an answer as the comment, to its first byte.
TEST(ConsoleInputRun, ConfigurationAndCommentFromAPipeAfterThePrompt) {
  struct {
    const char* label;
    std::string answer;        // typed at the prompt
    bool config_in_file;       // else the configuration follows on standard input
    std::string comment_path;  // empty: the comment follows on standard input
  } cases[] = {
      {"configuration on standard input", "\r\n", false, "C:\\BBS\\CMT.TXT"},
      {"comment on standard input after the answer", "C:\\BBS\\OTHER.CFG\r\n", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    area a;
    write_file(a.root + "/BBS/CMT.TXT", "From the comment file\r\n");
    child_options o = a.screener();
    o.stdin_null = false;
    o.stdin_data = c.answer;
    if (c.config_in_file)
      write_file(a.root + "/BBS/OTHER.CFG", a.config(c.comment_path));
    else
      o.stdin_data += a.config(c.comment_path) + "\x1a";
    // An empty comment path reads the comment from standard input twice,
    // unrewound: 16 lines for ARJ, then what follows for the others.
    if (c.comment_path.empty()) {
      for (int i = 1; i <= 16; ++i) o.stdin_data += "ARJ comment line " + std::to_string(i) + "\r\n";
      o.stdin_data += "Piped comment line one\r\nline two\r\n";
    }
    child_result r = run_child(o);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(config_prompt)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(no_destination)) << r.out;
    EXPECT_TRUE(a.published()) << r.out;
    std::string comment = a.comment_of_published();
    if (c.comment_path.empty())
      EXPECT_NE(std::string::npos, comment.find("Piped comment line one\nline two")) << comment;
    else
      EXPECT_NE(std::string::npos, comment.find("From the comment file")) << comment;
  }
}

// At the terminal an empty answer makes the console the configuration file:
// the operator types it and ends it with Ctrl-Z, which neither suspends the
// screener nor needs an Enter of its own.
TEST(ConsoleInputRun, ConfigurationTypedAtTheTerminalEndsWithCtrlZ) {
  area a;
  write_file(a.root + "/BBS/CMT.TXT", "Typed configuration\r\n");
  std::string config = a.config("C:\\BBS\\CMT.TXT");
  std::string typed;
  for (char ch : config)
    if (ch != '\n') typed += ch;  // Enter is CR at a terminal
  pty_session s;
  ASSERT_TRUE(pty_start(s, a.screener()));
  ASSERT_TRUE(pty_wait_for(s, config_prompt, 10000)) << s.output;
  pty_send(s, "\r");
  pty_send(s, typed);
  pty_send(s, "\x1a");
  bool moved = pty_wait_for(s, "Moving CLEAN.ZIP to Directory C:\\FILES", 30000);
  if (!moved) kill(s.pid, SIGKILL);
  EXPECT_TRUE(moved) << s.output;
  EXPECT_EQ(0, pty_wait_exit(s, 30000)) << s.output;
  EXPECT_EQ(std::string::npos, s.output.find(no_destination)) << s.output;
  EXPECT_TRUE(a.published());
}

}  // namespace
