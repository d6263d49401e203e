// The stand-ins' command-line and response-file parsers on any words: the
// first byte chooses the name the stand-in is called by, the bytes up to
// the first NUL are its command tail (split on blanks, as the command
// interpreter splits it), the rest is its standard input. The drive holds
// one small archive of every kind, a comment file and nothing else, and no
// outside tool can be found, so every path through the parsers ends at a
// report line. Whatever the words: a known exit code, and the drive exactly
// as it was (a copy made for a re-comment is gone again).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/lha_test_archives.h"
#include "formats/test_archives.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/drive_table.h"
#include "platform/host_path.h"
#include "tools/standin/roles.h"

using namespace standin;

namespace {

constexpr char target[] = "standin_arguments";

struct role {
  const char* name;
  int (*run)(int, char**);
};
constexpr role roles[] = {{"pkunzip.exe", run_pkunzip_role}, {"pkzip.exe", run_pkzip_role},
                          {"lha.exe", run_lha_role},         {"pak.exe", run_pak_role},
                          {"arj.exe", run_arj_role},         {"scan.exe", run_scan_role}};

// No archiver or scanner can be found, so nothing outside runs: PATH is an
// empty scratch drive of its own, hidden during the run.
constexpr char no_tools_drive = 'K';

std::string foo_zip() { return formats::stored_zip({{"A.EXE", "MZ harmless"}}, "", 0x00210000).bytes; }

std::string foo_arc() { return formats::arc_member("A.EXE", "MZ harmless") + formats::arc_end(); }
std::string foo_pak() { return formats::arc_member("A.COM", "MZ harmless", 10) + formats::arc_end(); }

// The one change a role may make: a re-comment that passed rewrites an
// archive's end, and nothing before it (a zip's end record up to its
// comment length, everything up to an ARC's end marker). The archive is
// then made as it was, so the drive can be compared whole.
void check_and_undo_recomment(const std::string& root, const std::string& tail) {
  struct kept {
    const char* name;
    std::string original;
    size_t unchanged;
  } archives[] = {
      {"FOO.ZIP", foo_zip(), foo_zip().rfind(std::string("PK\x05\x06", 4)) + 20},
      {"FOO.ARC", foo_arc(), foo_arc().size()},
      {"FOO.PAK", foo_pak(), foo_pak().size()},
  };
  for (const kept& k : archives) {
    std::string now = fuzz_read_file(root + "/" + k.name);
    if (now == k.original) continue;
    FUZZ_CHECK(target, now.size() >= k.unchanged && now.compare(0, k.unchanged, k.original, 0, k.unchanged) == 0,
               std::string("a re-comment changed more than the end of ") + k.name + ": " + tail);
    fuzz_write_file(root + "/" + k.name, k.original.data(), k.original.size());
  }
}

// J: holds the archives; it is filled once per process, before K: is made,
// so K: standing in the drive table says J: is ready.
const std::string& arguments_drive() {
  bool made = fuzz_drive_made(no_tools_drive);
  const std::string& root = fuzz_drive('J');
  if (!made) {
    std::string files[][2] = {
        {"FOO.ZIP", foo_zip()},
        {"FOO.LZH", formats::lzh_member(0, "A.EXE", "MZ harmless") + std::string(1, '\0')},
        {"FOO.ARC", foo_arc()},
        {"FOO.PAK", foo_pak()},
        {"FOO.ARJ", std::string("\x60\xEA\x00\x00", 4)},
        {"FOO.SDN", std::string("\x60\xEA\x00\x00", 4)},
        {"CMT.TXT", "Screened.\r\n"},
    };
    for (auto& f : files) fuzz_write_file(root + "/" + f[0], f[1].data(), f[1].size());
    fuzz_drive(no_tools_drive);
  }
  fuzz_drive('J');
  return root;
}

// Runs one role with standard input from a file and standard output to
// the null device; the other scratch drives of this process are hidden,
// so a work directory named on the command line can only be on J:.
int run_role(const role& r, std::vector<std::string>& words, const std::string& input) {
  const std::string no_tools_dir = fuzz_drive_root(no_tools_drive);
  std::string input_path = no_tools_dir + ".stdin";
  fuzz_write_file(input_path, input.data(), input.size());
  int saved_in = dup(0), saved_out = dup(1);
  int in = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_in < 0 || saved_out < 0 || in < 0 || null_out < 0)
    fuzz_fail(target, "cannot redirect the standard handles");
  dup2(in, 0);
  dup2(null_out, 1);
  close(in);
  close(null_out);

  drive_table& table = the_drive_table();
  bool hidden[27] = {};
  for (int d = 1; d <= 26; ++d)
    if (d != 10 && table.drives[d].mapped) hidden[d] = true, table.drives[d].mapped = false;  // all but J:
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", no_tools_dir.c_str(), 1);

  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int rc = r.run(static_cast<int>(words.size()), argv.data());

  setenv("PATH", saved_path.c_str(), 1);
  for (int d = 1; d <= 26; ++d)
    if (hidden[d]) table.drives[d].mapped = true;
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  unlink(input_path.c_str());
  return rc;
}

}  // namespace

int fuzz_standin_arguments(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& root = arguments_drive();
  const role& r = roles[data[0] % 6];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  std::string tail = rest.substr(0, nul);
  std::string input = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

  std::vector<std::string> words{r.name};
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    size_t start = i;
    while (i < tail.size() && tail[i] != ' ') ++i;
    if (i > start) words.push_back(tail.substr(start, i - start));
  }

  std::string before = fuzz_tree_snapshot(root);
  int rc = run_role(r, words, input);
  FUZZ_CHECK(target, rc == 0 || rc == 1 || rc == 2 || rc == 10 || rc == 11,
             std::string(r.name) + " returned " + std::to_string(rc));
  if (rc == 0 && (std::string(r.name) == "pkzip.exe" || std::string(r.name) == "pak.exe"))
    check_and_undo_recomment(root, tail);
  FUZZ_CHECK(target, fuzz_tree_snapshot(root) == before, std::string(r.name) + " changed the drive: " + tail);
  return 0;
}
