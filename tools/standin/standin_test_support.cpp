#include "tools/standin/standin_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace test_support;

standin_drive make_standin_drive(const std::string& tag) {
  standin_drive d;
  d.root = make_scratch_dir(tag);
  d.upload = d.root + "/UPLOAD";
  d.work = d.upload + "/WORK";
  mkdir(d.upload.c_str(), 0755);
  mkdir(d.work.c_str(), 0755);
  return d;
}

child_result run_standin(const standin_drive& drive, const std::string& name, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string* stdin_data) {
  child_options o;
  o.argv.push_back(bin_path("tools/" + name));
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = {"VORKELT_DRIVES=C=" + drive.root};
  o.env.insert(o.env.end(), env.begin(), env.end());
  o.cwd = drive.upload;
  if (stdin_data != nullptr) {
    o.stdin_null = false;
    o.stdin_data = *stdin_data;
  }
  o.timeout_seconds = 60;
  return run_child(o);
}

child_result run_standin_into_file(const standin_drive& drive, const std::string& name,
                                   const std::vector<std::string>& args, const std::string& report_path,
                                   const std::vector<std::string>& env) {
  std::vector<std::string> argv = {bin_path("tools/" + name)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> changes = {"VORKELT_DRIVES=C=" + drive.root};
  changes.insert(changes.end(), env.begin(), env.end());
  std::vector<std::string> environment = child_environment(changes);
  std::vector<char*> argv_c, env_c;
  for (std::string& a : argv) argv_c.push_back(a.data());
  argv_c.push_back(nullptr);
  for (std::string& e : environment) env_c.push_back(e.data());
  env_c.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, report_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, drive.upload.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // No controlling terminal, as with run_child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  child_result result;
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.exit_code = 127;
    result.err = "posix_spawn(" + argv[0] + "): " + strerror(rc);
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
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
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> find_names_containing(const std::string& root, const std::string& needle) {
  std::vector<std::string> found;
  for (const std::string& n : folder_names(root)) {
    std::string path = root + "/" + n;
    if (n.find(needle) != std::string::npos) found.push_back(path);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> deeper = find_names_containing(path, needle);
      found.insert(found.end(), deeper.begin(), deeper.end());
    }
  }
  return found;
}

uint32_t crc32_of(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

namespace {
void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
}  // namespace

std::string make_stored_zip(const std::vector<member>& members, const std::string& comment) {
  std::string out, central;
  const uint32_t dos_time = 0x5A210000u | 0x6000u;  // some day in 2025
  for (const member& m : members) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = crc32_of(m.data);
    out += "PK\x03\x04";
    put16(out, 10);
    put16(out, 0);
    put16(out, 0);
    put32(out, dos_time);
    put32(out, crc);
    put32(out, static_cast<uint32_t>(m.data.size()));
    put32(out, static_cast<uint32_t>(m.data.size()));
    put16(out, static_cast<uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += m.data;
    central += "PK\x01\x02";
    put16(central, m.unix_mode != 0 ? (3u << 8) | 30u : 20u);  // made by Unix or DOS
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put32(central, dos_time);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(m.data.size()));
    put32(central, static_cast<uint32_t>(m.data.size()));
    put16(central, static_cast<uint32_t>(m.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, m.unix_mode != 0 ? m.unix_mode << 16 : 0x20u);
    put32(central, offset);
    central += m.name;
  }
  uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

namespace {
// One ARJ header: 60 EA, size, basic header, its CRC, no extended header.
std::string arj_header(const std::string& basic) {
  std::string h = "\x60\xEA";
  put16(h, static_cast<uint32_t>(basic.size()));
  h += basic;
  put32(h, crc32_of(basic));
  put16(h, 0);
  return h;
}
}  // namespace

std::string make_stored_arj(const std::vector<member>& members) {
  const uint32_t dos_time = 0x5A216000u;
  std::string main;
  main.push_back(30);  // first header size
  main.push_back(11);  // archiver version
  main.push_back(1);   // minimum version
  main.push_back(0);   // host: MS-DOS
  main.push_back(0);   // flags
  main.push_back(0);   // security version
  main.push_back(2);   // file type: main header
  main.push_back(0);
  put32(main, dos_time);
  put32(main, dos_time);
  put32(main, 0);
  put32(main, 0);
  put16(main, 0);
  put16(main, 0);
  put16(main, 0);
  main += "FIXTURE.ARJ";
  main.push_back('\0');
  main.push_back('\0');
  std::string out = arj_header(main);
  for (const member& m : members) {
    std::string b;
    b.push_back(30);
    b.push_back(11);
    b.push_back(1);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);  // method: stored
    b.push_back(0);  // binary file
    b.push_back(0);
    put32(b, dos_time);
    put32(b, static_cast<uint32_t>(m.data.size()));
    put32(b, static_cast<uint32_t>(m.data.size()));
    put32(b, crc32_of(m.data));
    put16(b, 0);
    put16(b, 0x20);
    put16(b, 0);
    b += m.name;
    b.push_back('\0');
    b.push_back('\0');
    out += arj_header(b);
    out += m.data;
  }
  out += std::string("\x60\xEA\x00\x00", 4);
  return out;
}

std::string eicar_text() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

std::string write_eicar_database(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  std::string hex;
  const char* digits = "0123456789abcdef";
  for (unsigned char c : std::string("EICAR-STANDARD-ANTIVIRUS-TEST-FILE")) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  write_file(folder + "/test.ndb", "Test.EICAR.NDB:0:*:" + hex + "\n");
  write_file(folder + "/test.hdb", "44d88612fea8a8f36de82e1278abb02f:68:Test.EICAR.HDB\n");
  return folder;
}

bool split_crlf_report(const std::string& report, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  bool ok = true;
  while (start < report.size()) {
    size_t lf = report.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(report.substr(start));
      break;
    }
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
    if (lf > start && report[lf - 1] == '\r') ok = false;
    lines.push_back(report.substr(start, lf - start));
    start = lf + 1;
  }
  return ok;
}
