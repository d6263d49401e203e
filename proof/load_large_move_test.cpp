// A 200 MiB archive screened and moved onto another file system (a tmpfs
// mounted as drive D:): the copy is whole and exact, and the time the move
// took is shown beside cp's on the same file. The times are information
// only; nothing here depends on them.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "formats/crc.h"
#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "proof/load_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

constexpr uint64_t data_bytes = 200ull << 20;
constexpr size_t chunk_bytes = 1 << 20;

// Incompressible bytes from a fixed seed (xorshift64).
void fill_random(uint64_t& state, unsigned char* p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(p + i, &state, 8);
  }
}

bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A zip of one small program and one large stored member, ending with the
// comment the re-comment will write. Written in chunks, never held whole.
bool write_large_zip(const std::string& path, const std::string& comment) {
  const std::string program_name = "SETUP.EXE", program = "MZ the installer";
  const std::string data_name = "DATA.BIN";
  const uint32_t dos_time = 0x5A216000u;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint32_t program_crc = formats::crc32_of(program);
  std::string head =
      formats::zip_local_header(program_name, program_crc, static_cast<uint32_t>(program.size()), dos_time) + program;
  uint32_t data_offset = static_cast<uint32_t>(head.size());
  head += formats::zip_local_header(data_name, 0, static_cast<uint32_t>(data_bytes), dos_time);
  bool ok = write_all(fd, head.data(), head.size());

  std::vector<unsigned char> chunk(chunk_bytes);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t crc = 0;
  for (uint64_t done = 0; ok && done < data_bytes; done += chunk_bytes) {
    fill_random(state, chunk.data(), chunk.size());
    crc = formats::crc32_update(crc, chunk.data(), chunk.size());
    ok = write_all(fd, chunk.data(), chunk.size());
  }
  // The data's CRC is known only now: patch it into the local header.
  std::string crc_bytes;
  formats::put_le32(crc_bytes, crc);
  ok = ok && pwrite(fd, crc_bytes.data(), 4, data_offset + 14) == 4;

  uint32_t cd_offset = static_cast<uint32_t>(head.size() + data_bytes);
  std::string central =
      formats::zip_central_header(program_name, program_crc, static_cast<uint32_t>(program.size()), 0, dos_time) +
      formats::zip_central_header(data_name, crc, static_cast<uint32_t>(data_bytes), data_offset, dos_time);
  std::string tail = central + formats::zip_end_record(2, static_cast<uint32_t>(central.size()), cd_offset, comment);
  ok = ok && write_all(fd, tail.data(), tail.size());
  return close(fd) == 0 && ok;
}

// A 64-bit digest of a whole file (FNV-1a over 8-byte words) and its size.
struct digest {
  uint64_t hash = 0;
  uint64_t size = 0;
  bool read = false;
  bool operator==(const digest& o) const { return read && o.read && hash == o.hash && size == o.size; }
};

digest digest_of(const std::string& path) {
  digest d;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return d;
  std::vector<unsigned char> buffer(chunk_bytes);
  uint64_t h = 0xcbf29ce484222325ull;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      close(fd);
      return d;
    }
    if (n == 0) break;
    size_t i = 0;
    for (; i + 8 <= static_cast<size_t>(n); i += 8) {
      uint64_t w;
      std::memcpy(&w, buffer.data() + i, 8);
      h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < static_cast<size_t>(n); ++i) h = (h ^ buffer[i]) * 0x100000001b3ull;
    d.size += static_cast<uint64_t>(n);
  }
  close(fd);
  d.hash = h;
  d.read = true;
  return d;
}

double mib_per_second(double seconds) { return seconds > 0 ? double(data_bytes >> 20) / seconds : 0; }

class load_large : public ::testing::Test {
 protected:
  load_drive drive;
  std::string mount_point;
  bool mounted = false;

  void SetUp() override {
    drive = make_load_drive("large");
    mount_point = drive.base + "/d";
    mkdir(mount_point.c_str(), 0755);
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs as drive D: (not root)";
    mounted = mount("vorkelt-load", mount_point.c_str(), "tmpfs", 0, "size=320m") == 0;
    if (!mounted) GTEST_SKIP() << "needs a tmpfs as drive D: (mount failed: " << std::strerror(errno) << ")";
    use_destination_drive(drive, mount_point);
  }
  void TearDown() override {
    if (mounted) umount2(mount_point.c_str(), MNT_DETACH);
    remove_load_drive(drive);
  }
};

TEST_F(load_large, a_200_mib_archive_reaches_another_file_system_intact) {
  const std::string source = drive.upload + "/BIG.ZIP";
  const std::string destination = mount_point + "/FILES/BIG.ZIP";
  ASSERT_TRUE(write_large_zip(source, load_comment));
  digest uploaded = digest_of(source);
  ASSERT_TRUE(uploaded.read);

  // cp on the same file, the same way across: the figure to compare with.
  auto cp_start = std::chrono::steady_clock::now();
  child_options cp;
  cp.argv = {"cp", source, mount_point + "/CP.ZIP"};
  child_result copied = run_child(cp);
  double cp_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cp_start).count();
  ASSERT_EQ(0, copied.exit_code) << copied.err;
  EXPECT_TRUE(digest_of(mount_point + "/CP.ZIP") == uploaded);
  unlink((mount_point + "/CP.ZIP").c_str());

  screener_outcome run = run_load_screener(drive, 240);
  ASSERT_EQ(0, run.exit_code) << run.out;

  // The move is what happens between the "Moving" line and the next one.
  double move_seconds = -1;
  for (size_t i = 0; i + 1 < run.lines.size(); ++i)
    if (run.lines[i].text.rfind("Moving BIG.ZIP to Directory D:\\FILES", 0) == 0)
      move_seconds = run.lines[i + 1].seconds - run.lines[i].seconds;
  ASSERT_GE(move_seconds, 0) << run.out;

  EXPECT_FALSE(path_exists(source));
  EXPECT_TRUE(digest_of(destination) == uploaded) << "the moved archive differs from the upload";
  EXPECT_EQ(std::vector<std::string>{"BIG.ZIP"}, files_in(mount_point + "/FILES")) << "a temporary copy was left";
  EXPECT_NE(std::string::npos, read_file(drive.c + "/BBS/VORKELT.LOG").find("File BIG.ZIP moved to DIR D:\\FILES"));

  std::printf(
      "[ info ] %llu MiB across file systems: the screener's move %.2f s (%.0f MiB/s), "
      "cp %.2f s (%.0f MiB/s); the whole screener run %.2f s\n",
      static_cast<unsigned long long>(data_bytes >> 20), move_seconds, mib_per_second(move_seconds), cp_seconds,
      mib_per_second(cp_seconds), run.seconds);
}

}  // namespace
