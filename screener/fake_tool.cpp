// A stand-in outside program for the batch tests. Copied into a test drive
// under the names of the archivers and SCAN, it looks up what to do in the
// table FAKE.TAB beside itself, appends its argument vector and standard
// input to FAKE.LOG there, and then does what its row says.
//
// FAKE.TAB, one directive per line:
//   workdir HOST-DIR          where members are created
//   PROGRAM ARCHIVE [with=ARG] [exit=N] [signal=N] [members=A,B] [wait=HOST-FILE]
//           [attack=WHAT] [report=TEXT]
// A row applies when PROGRAM is this program's file name and ARCHIVE is the
// last name of one of its arguments (either case), or "*" for any; with=ARG
// also needs ARG among the arguments. A program whose arguments name no
// archive (SCAN) takes the archive the last run before it named. Members:
// "NAME" an ordinary file, "!NAME" a read-only one, "NAME/" a directory.
// The report goes to standard output; "\n", "\r", "\z" (Ctrl-Z) and "\\"
// are escapes in it. report= takes the rest of the line. wait= holds the run
// until the test creates that file, so a test can act while it runs.
// attack= does what an uploader could do meanwhile, on host paths:
// "rename:FROM>TO", "link:FROM>TO" (a second name), "append:PATH" (created
// when missing), "swap:PATH" (out and back), or "writepinned" (an open for writing of the pinned upload
// itself, as a writer that still reached it would make), or "killparent"
// (the screener, for a program it starts itself, dies as in a crash).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string last_name(const std::string& path) {
  size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == 26)
      out += "\\z";
    else
      out += c;
  }
  return out;
}

std::string unescaped(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      if (n == 'n')
        out += '\n';
      else if (n == 'r')
        out += '\r';
      else if (n == 'z')
        out += static_cast<char>(26);
      else
        out += n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The screener's own names in the target directory live in its private
// folder (VORKELT_OWN, VORKELT_OWN_AT, VORKELT_OWN_NAMES): a table's host
// path through one of them means the entry there, as the archiver the fake
// stands for reaches it through the layer.
std::string own_path(const std::string& path) {
  const char* in = getenv("VORKELT_OWN");
  const char* at = getenv("VORKELT_OWN_AT");
  const char* names = getenv("VORKELT_OWN_NAMES");
  if (in == nullptr || at == nullptr || names == nullptr) return path;
  std::string folder = std::string(in) + "/";
  if (path.compare(0, folder.size(), folder) != 0) return path;
  std::string rest = path.substr(folder.size());
  std::string first = rest.substr(0, rest.find('/'));
  std::istringstream list(names);
  std::string own;
  while (std::getline(list, own, '/'))
    if (!own.empty() && upper(own) == upper(first)) return std::string(at) + "/" + own + rest.substr(first.size());
  return path;
}

struct row {
  std::string program, archive, with, members, wait, report, attack;
  int exit_code = 0;
  int signal_number = 0;
};

row parse_row(const std::string& line) {
  row r;
  std::istringstream in(line);
  in >> r.program >> r.archive;
  std::string token;
  while (in >> token) {
    if (token.rfind("report=", 0) == 0) {
      std::string rest;
      std::getline(in, rest);
      r.report = unescaped(token.substr(7) + rest);
      break;
    }
    if (token.rfind("with=", 0) == 0)
      r.with = token.substr(5);
    else if (token.rfind("exit=", 0) == 0)
      r.exit_code = std::atoi(token.c_str() + 5);
    else if (token.rfind("signal=", 0) == 0)
      r.signal_number = std::atoi(token.c_str() + 7);
    else if (token.rfind("members=", 0) == 0)
      r.members = token.substr(8);
    else if (token.rfind("wait=", 0) == 0)
      r.wait = token.substr(5);
    else if (token.rfind("attack=", 0) == 0)
      r.attack = token.substr(7);
  }
  return r;
}

void make_members(const std::string& workdir, const std::string& list) {
  std::istringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    if (name.empty()) continue;
    if (name.back() == '/') {
      mkdir((workdir + "/" + name.substr(0, name.size() - 1)).c_str(), 0755);
      continue;
    }
    bool read_only = name[0] == '!';
    if (read_only) name.erase(0, 1);
    std::string path = workdir + "/" + name;
    std::ofstream(path, std::ios::binary) << "member " << name << "\n";
    if (read_only) chmod(path.c_str(), 0444);
  }
}

void attack(const std::string& what) {
  if (what.rfind("rename:", 0) == 0) {
    std::string rest = what.substr(7);
    size_t arrow = rest.find('>');
    rename(rest.substr(0, arrow).c_str(), rest.substr(arrow + 1).c_str());
  } else if (what.rfind("link:", 0) == 0) {
    std::string rest = what.substr(5);
    size_t arrow = rest.find('>');
    link(rest.substr(0, arrow).c_str(), rest.substr(arrow + 1).c_str());
  } else if (what.rfind("append:", 0) == 0) {
    int fd = open(what.substr(7).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    if (fd >= 0) {
      ssize_t ignored = write(fd, "appended", 8);
      (void)ignored;
      close(fd);
    }
  } else if (what.rfind("swap:", 0) == 0) {
    std::string path = what.substr(5);
    if (rename(path.c_str(), (path + ".away").c_str()) == 0) rename((path + ".away").c_str(), path.c_str());
  } else if (what == "killparent") {
    kill(getppid(), SIGKILL);
    usleep(100000);
  } else if (what == "writepinned") {
    const char* at = getenv("VORKELT_PIN_AT");
    int fd = at ? open(at, O_WRONLY | O_NONBLOCK) : -1;
    if (fd >= 0) close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 120;
  self[n] = '\0';
  std::string self_path(self);
  std::string folder = self_path.substr(0, self_path.rfind('/'));
  std::string program = upper(last_name(self_path));

  std::vector<std::string> args(argv + 1, argv + argc);
  std::string input;
  if (!isatty(0)) {
    std::ostringstream all;
    all << std::cin.rdbuf();
    input = all.str();
  }
  {
    std::ofstream log(folder + "/FAKE.LOG", std::ios::app | std::ios::binary);
    log << program;
    for (const std::string& a : args) log << ' ' << a;
    log << '\n';
    if (!input.empty()) log << "  stdin=" << escaped(input) << '\n';
  }

  std::string workdir;
  std::vector<row> rows;
  std::ifstream table(folder + "/FAKE.TAB");
  std::string line;
  while (std::getline(table, line)) {
    if (line.rfind("workdir ", 0) == 0)
      workdir = line.substr(8);
    else if (!line.empty() && line[0] != '#')
      rows.push_back(parse_row(line));
  }

  std::string current;
  for (const row& r : rows)
    for (const std::string& a : args)
      if (r.archive != "*" && upper(last_name(a)) == upper(r.archive)) current = upper(r.archive);
  if (current.empty()) {
    std::ifstream(folder + "/FAKE.CUR") >> current;
  } else {
    std::ofstream(folder + "/FAKE.CUR") << current << '\n';
  }

  auto has_arg = [&](const std::string& w) {
    if (w.empty()) return true;
    for (const std::string& a : args)
      if (a == w) return true;
    return false;
  };
  const row* chosen = nullptr;
  for (const row& r : rows)
    if (upper(r.program) == program && upper(r.archive) == current && has_arg(r.with)) {
      chosen = &r;
      break;
    }
  if (chosen == nullptr)
    for (const row& r : rows)
      if (upper(r.program) == program && r.archive == "*" && has_arg(r.with)) {
        chosen = &r;
        break;
      }
  if (chosen == nullptr) return 0;

  if (!workdir.empty()) make_members(own_path(workdir), chosen->members);
  if (!chosen->attack.empty()) attack(chosen->attack);
  // Bounded, so a test that never creates the file cannot hang the suite.
  for (int i = 0; !chosen->wait.empty() && access(chosen->wait.c_str(), F_OK) != 0 && i < 3000; ++i) usleep(10000);
  std::cout << chosen->report << std::flush;
  if (chosen->signal_number != 0) {
    // The screener ignores SIGINT while a child runs; the child inherits that.
    signal(chosen->signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, chosen->signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(chosen->signal_number);
  }
  return chosen->exit_code;
}
