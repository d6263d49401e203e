// Sizes that are declared, not written: a member's data may decode to far
// more (or less) than its headers say. The extraction stops at what the
// members declare, and the test holds such an archive, with the real tools
// on real archives; and a decoder taken over by its input is stopped at the
// same bounds in every role.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "formats/lha_test_archives.h"
#include "formats/zip_directory.h"
#include "tools/standin/decoded_sizes.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

constexpr uint64_t mib = 1048576;

struct SizesRole : ::testing::Test {
  standin_drive drive = make_standin_drive("sizes");
  void TearDown() override { remove_tree(drive.root); }

  void clear_work() {
    remove_tree(drive.work);
    mkdir(drive.work.c_str(), 0755);
  }
  // Every byte under the work directory, its private folders included.
  uint64_t work_bytes() {
    uint64_t total = 0;
    for (const std::string& path : find_names_containing(drive.work, "")) {
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<uint64_t>(st.st_size);
    }
    return total;
  }
  uint64_t largest_work_file() {
    uint64_t largest = 0;
    for (const std::string& path : find_names_containing(drive.work, "")) {
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        largest = std::max(largest, static_cast<uint64_t>(st.st_size));
    }
    return largest;
  }
};

struct zero_file {
  const char* name;
  uint64_t size;  // zeros, as a sparse file: no disk taken to make them
};

// A zip Info-ZIP makes from files of zeros, every member then made to
// declare `declared` bytes in its local and central header (0: as made).
// The CRC stays the data's own, so unzip's test passes it.
std::string zip_of_zeros(const std::string& src, const std::vector<zero_file>& files,
                         const std::vector<std::string>& options, uint32_t declared) {
  mkdir(src.c_str(), 0755);
  std::vector<std::string> argv = {"zip", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(src + "/MADE.ZIP");
  for (const zero_file& f : files) {
    std::string path = src + "/" + f.name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, ftruncate(fd, static_cast<off_t>(f.size)));
    close(fd);
    argv.push_back(f.name);
  }
  EXPECT_EQ(0, run_tool(src, argv).exit_code);
  std::string bytes = read_file(src + "/MADE.ZIP");
  remove_tree(src);
  if (declared == 0) return bytes;
  formats::zip_directory dir;
  std::string reason;
  std::vector<unsigned char> view(bytes.begin(), bytes.end());
  EXPECT_TRUE(formats::read_zip_directory_bytes(view, "MADE.ZIP", dir, reason)) << reason;
  auto put = [&](uint64_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
  };
  for (const formats::zip_member& m : dir.members) {
    put(m.local_offset + 22);
    put(m.central_offset + 24);
  }
  return bytes;
}

bool has_text(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST_F(SizesRole, ZipMembersThatDecodeToAnotherSizeAreHeld) {
  const std::vector<std::string> bzip2 = {"-Z", "bzip2"};
  struct {
    const char* label;
    std::vector<zero_file> files;
    std::vector<std::string> options;
    uint32_t declared;  // by every member; 0: as made
    bool passes;
    std::string extraction_line, test_line;
  } cases[] = {
      {"bzip2 members of 64 MiB that declare 100 bytes",
       {{"A.EXE", 64 * mib}, {"B.EXE", 64 * mib}},
       bzip2,
       100,
       false,
       "PKUNZIP: unzip wrote more than the 200 bytes the members of FOO.ZIP it decoded declare, and was stopped",
       "FOO.ZIP: its members decode to more than the 200 bytes their headers declare"},
      {"deflated members of 64 MiB that declare 100 bytes",
       {{"A.EXE", 64 * mib}, {"B.EXE", 64 * mib}},
       {},
       100,
       false,
       "PKUNZIP: unzip wrote more than the 200 bytes the members of FOO.ZIP it decoded declare, and was stopped",
       // Deflated members are decoded one by one by the member data check.
       "FOO.ZIP: member A.EXE decodes to more than the 100 bytes its headers declare"},
      {"a member that decodes to less than it declares",
       {{"A.EXE", 3000}},
       {},
       50000,
       false,
       "PKUNZIP: FOO.ZIP: member A.EXE decodes to 3000 bytes where its headers declare 50000",
       "FOO.ZIP: member A.EXE decodes to 3000 bytes where its headers declare 50000"},
      {"bzip2 and deflated members of the size they declare",
       {{"A.EXE", 300000}, {"B.COM", 200000}},
       bzip2,
       0,
       true,
       "",
       ""},
      {"deflated members of the size they declare", {{"A.EXE", 300000}, {"B.COM", 1}}, {}, 0, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_work();
    write_file(drive.upload + "/FOO.ZIP", zip_of_zeros(drive.root + "/src", c.files, c.options, c.declared));
    child_result e = run_standin(drive, "pkunzip.exe", {"FOO.ZIP", "*.*", "C:\\UPLOAD\\WORK"});
    child_result t = run_standin(drive, "pkunzip.exe", {"-t", "C:\\UPLOAD\\FOO.ZIP"});
    uint64_t declared_total = 0, largest = 0;
    for (const zero_file& f : c.files) {
      uint64_t size = c.declared != 0 ? c.declared : f.size;
      declared_total += size;
      largest = std::max(largest, size);
    }
    // Whatever the data decodes to, the work directory never holds more
    // than the members declare and the margins.
    EXPECT_LE(largest_work_file(), largest + standin::decoded_file_margin);
    EXPECT_LE(work_bytes(), declared_total + standin::decoded_total_margin);
    if (c.passes) {
      EXPECT_EQ(0, e.exit_code) << e.out;
      EXPECT_EQ(0, t.exit_code) << t.out;
      EXPECT_EQ(declared_total, work_bytes());
      continue;
    }
    EXPECT_EQ(1, e.exit_code) << e.out;
    EXPECT_TRUE(has_text(e.out, c.extraction_line)) << e.out;
    EXPECT_EQ(1, t.exit_code) << t.out;
    EXPECT_TRUE(has_text(t.out, c.test_line)) << t.out;
    EXPECT_TRUE(has_text(t.out, "FOO.ZIP failed its test")) << t.out;
  }
}

// Each role's decoder, taken over by what it reads, writing one huge file
// or a great many that each keep within the limit for one file: stopped at
// the bounds of what the run's members declare, and the archive is held.
TEST_F(SizesRole, ATakenOverDecoderIsStoppedInEveryRole) {
  std::string fakes = drive.root + "/fakebin";
  mkdir(fakes.c_str(), 0755);
  for (const char* tool : {"unzip", "lhasa", "arj", "nomarch"})
    ASSERT_EQ(0, symlink(bin_path("../tests/standin_fake_tool").c_str(), (fakes + "/" + tool).c_str()));
  const std::string small = "MZ a small program";
  struct {
    const char* label;
    const char* archive;
    std::string bytes;
    std::vector<std::string> args;
  } roles[] = {
      {"zip", "FOO.ZIP", make_stored_zip({{"A.EXE", small, 0}}), {"FOO.ZIP", "*.*", "C:\\UPLOAD\\WORK"}},
      {"lzh",
       "FOO.LZH",
       formats::lzh_member(1, "A.EXE", small) + std::string(1, '\0'),
       {"e", "/o", "C:\\UPLOAD\\FOO.LZH", "\\UPLOAD\\WORK\\", "*.*"}},
      {"arj",
       "FOO.ARJ",
       make_stored_arj({{"A.EXE", small, 0}}),
       {"e", "C:\\UPLOAD\\FOO.ARJ", "\\UPLOAD\\WORK\\", "*.*"}},
      {"arc",
       "FOO.ARC",
       formats::arc_member("A.EXE", small) + formats::arc_end(),
       {"e", "FOO.ARC", "\\UPLOAD\\WORK\\", "*.*"}},
  };
  const char* programs[] = {"pkunzip.exe", "lha.exe", "arj.exe", "pak.exe"};
  struct {
    const char* label;
    std::string writes;  // FILES BYTES
    uint64_t most_written;
  } attacks[] = {
      {"one file of 500 MB", "1 500000000", small.size() + standin::decoded_file_margin},
      // 1.2 GB asked for, each file under the limit for one: the watch
      // stops it within a tick of its writing.
      {"20000 files of 60000 bytes", "20000 60000", 300 * mib},
  };
  for (size_t i = 0; i < sizeof roles / sizeof roles[0]; ++i) {
    for (const auto& a : attacks) {
      SCOPED_TRACE(std::string(roles[i].label) + ": " + a.label);
      clear_work();
      write_file(drive.upload + "/" + roles[i].archive, roles[i].bytes);
      child_result e = run_standin(drive, programs[i], roles[i].args,
                                   {"PATH=" + fakes + ":" + getenv("PATH"), "FAKE_TOOL_WRITE=" + a.writes});
      EXPECT_EQ(1, e.exit_code) << e.out;
      EXPECT_TRUE(has_text(e.out, "wrote more than the " + std::to_string(small.size()) + " bytes the members of " +
                                      roles[i].archive + " it decoded declare, and was stopped"))
          << e.out;
      EXPECT_LE(work_bytes(), a.most_written);
      EXPECT_LE(largest_work_file(), small.size() + standin::decoded_file_margin);
    }
  }
}

// A decoder killed while it writes (the machine's OOM killer, say) may
// leave a member cut short, whose scan says nothing of the whole: in every
// role the extraction fails, so the archive is held as not scanned.
TEST_F(SizesRole, ADecoderKilledWhileItWritesFailsTheExtraction) {
  std::string fakes = drive.root + "/fakebin";
  mkdir(fakes.c_str(), 0755);
  for (const char* tool : {"unzip", "lhasa", "arj", "nomarch"})
    ASSERT_EQ(0, symlink(bin_path("../tests/standin_fake_tool").c_str(), (fakes + "/" + tool).c_str()));
  const std::string program = std::string(5000, 'M');
  struct {
    const char* program;
    std::string archive;
    std::string bytes;
    std::vector<std::string> args;
  } roles[] = {
      {"pkunzip.exe", "FOO.ZIP", make_stored_zip({{"A.EXE", program, 0}}), {"FOO.ZIP", "*.*", "C:\\UPLOAD\\WORK"}},
      {"lha.exe",
       "FOO.LZH",
       formats::lzh_member(1, "A.EXE", program) + std::string(1, '\0'),
       {"e", "/o", "C:\\UPLOAD\\FOO.LZH", "\\UPLOAD\\WORK\\", "*.*"}},
      {"arj.exe",
       "FOO.ARJ",
       make_stored_arj({{"A.EXE", program, 0}}),
       {"e", "C:\\UPLOAD\\FOO.ARJ", "\\UPLOAD\\WORK\\", "*.*"}},
      {"pak.exe",
       "FOO.ARC",
       formats::arc_member("A.EXE", program) + formats::arc_end(),
       {"e", "FOO.ARC", "\\UPLOAD\\WORK\\", "*.*"}},
  };
  for (const auto& r : roles) {
    for (const char* written : {"a.exe", "A.EXE"}) {
      SCOPED_TRACE(std::string(r.program) + " writing " + written);
      clear_work();
      write_file(drive.upload + "/" + r.archive, r.bytes);
      child_result e =
          run_standin(drive, r.program, r.args,
                      {"PATH=" + fakes + ":" + getenv("PATH"), std::string("FAKE_TOOL_DIE=100 ") + written});
      EXPECT_EQ(1, e.exit_code) << e.out;
    }
  }
}

}  // namespace
