/*
 * Gives fuzz targets throwaway host folders mapped as DOS drives, plain file helpers and a model
 * of DOS text lines. fuzz_drive creates a folder on first use, records it in the shared drive
 * table and makes it current; the cleanup at exit finds the folders again in that table by their
 * path prefix. Failed set-up steps end in fuzz_fail, which aborts the process.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/drive_table.h"
#include "platform/host_path.h"

namespace {

// The scratch drives live in the layer's drive table (mapped, root), so
// nothing of their own needs keeping here.
const char scratch_prefix[] = "/tmp/vorkelt-fuzz-";

// rfind with position 0 is a starts-with test. It also decides what gets deleted at exit, so a
// drive mapped to some other folder is left alone.
bool is_scratch_root(const drive_entry& d) { return d.mapped && d.root.rfind(scratch_prefix, 0) == 0; }

// Returning 0 keeps the walk going even when one entry cannot be removed.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void remove_scratch_drives() {
  // FTW_DEPTH visits contents before their folder, which must be empty to be removed. FTW_PHYS
  // does not follow symbolic links, so their targets survive.
  for (const drive_entry& d : the_drive_table().drives)
    if (is_scratch_root(d)) nftw(d.root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void snapshot_into(const std::string& dir, const std::string& shown, std::vector<std::string>& lines) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // The folder is already closed here, so recursion holds no directory handles open, however deep
  // the tree.
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    char facts[64];
    std::snprintf(facts, sizeof facts, " %o %lld", static_cast<unsigned>(st.st_mode),
                  static_cast<long long>(st.st_size));
    lines.push_back(shown + name + facts);
    if (S_ISDIR(st.st_mode)) snapshot_into(path, shown + name + "/", lines);
  }
}

}  // namespace

const std::string& fuzz_drive(char letter) {
  int drive = letter - 'A' + 1;
  if (drive < 3 || drive > 26) fuzz_fail("support", "no such scratch drive letter");
  drive_table& table = the_drive_table();
  if (!is_scratch_root(table.drives[drive])) {
    // Asked before this drive is mapped, so the exit handler is registered for the first scratch
    // drive and not again for later ones.
    bool first = std::none_of(std::begin(table.drives), std::end(table.drives), is_scratch_root);
    std::string pattern = std::string(scratch_prefix) + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fuzz_fail("support", "mkdtemp failed");
    char* real = realpath(pattern.c_str(), nullptr);
    if (real == nullptr) fuzz_fail("support", "realpath failed");
    table.drives[drive].mapped = true;
    table.drives[drive].root = real;
    free(real);
    if (first) atexit(remove_scratch_drives);
  }
  table.current_drive = drive;
  // Every call also takes the drive back to its root, undoing a directory change made by an
  // earlier run.
  table.drives[drive].current = table.drives[drive].root;
  return table.drives[drive].root;
}

bool fuzz_drive_made(char letter) { return !fuzz_drive_root(letter).empty(); }

std::string fuzz_drive_root(char letter) {
  int drive = letter - 'A' + 1;
  if (drive < 3 || drive > 26) fuzz_fail("support", "no such scratch drive letter");
  const drive_entry& d = the_drive_table().drives[drive];
  // Unlike is_scratch_root this ignores the mapped flag, so a drive a target has unmapped still
  // reports its folder.
  return d.root.rfind(scratch_prefix, 0) == 0 ? d.root : std::string();
}

void fuzz_write_file(const std::string& host_path, const void* data, size_t size) {
  int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fuzz_fail("support", "cannot create " + host_path);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) fuzz_fail("support", "cannot write " + host_path);
    p += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

std::string fuzz_read_file(const std::string& host_path) {
  std::string bytes;
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened reads as empty, the same as one of zero bytes.
  if (fd < 0) return bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

std::string fuzz_tree_snapshot(const std::string& host_root) {
  std::vector<std::string> lines;
  snapshot_into(host_root, "", lines);
  // readdir promises no order, so unsorted snapshots of one tree could differ.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

void fuzz_fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "fuzz_%s: %s\n", target, what.c_str());
  std::fflush(stderr);
  abort();
}

std::vector<std::string> model_text_lines(const uint8_t* data, size_t size) {
  size_t end = 0;
  while (end < size && data[end] != 26) ++end;
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < end) {
    std::string line;
    while (i < end && data[i] != '\r') {
      // Characters past 255 are consumed but dropped: a line of 300 yields one line of 255, not a
      // second of 45.
      if (line.size() < 255) line += static_cast<char>(data[i]);
      ++i;
    }
    if (i < end) ++i;  // the CR
    // Only a LF straight after the CR is skipped; one elsewhere stays in the line. The bytes of
    // "A", CR, LF, "B" give two lines, and a final CR adds no empty line.
    if (i < end && data[i] == '\n') ++i;
    lines.push_back(line);
  }
  return lines;
}
