// The ARJ header walker on any bytes: it ends, and what it reports adds up:
// an archive it accepts is its main header, entries that follow one another
// and an end header, then transfer padding, with no volume mark. The same
// bytes read as arj's own listing and test output: the readers end, and a
// listing that is read is set against the walk without harm.
#include <string>
#include <vector>

#include "formats/arj_headers.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/arj_listing.h"
#include "tools/standin/upload_text.h"

using namespace standin;

namespace {
const char target[] = "arj_headers";
}

int fuzz_arj_headers(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  formats::arj_walk walk;
  std::string reason;
  bool ok = formats::walk_arj_headers(bytes, "FOO.ARJ", walk, reason);
  FUZZ_CHECK(target, ok || !reason.empty(), "a refusal without a reason");

  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<arj_listed_entry> listed;
  std::string listing_reason;
  if (read_arj_listing(text, listed, listing_reason)) {
    std::string fault = arj_listing_fault(walk, listed);
    if (listed.size() != walk.entries.size()) FUZZ_CHECK(target, !fault.empty(), "a count difference passed");
  } else {
    FUZZ_CHECK(target, !listing_reason.empty(), "a listing refused without a reason");
  }
  uint64_t tested = 0;
  read_arj_tested_count(text, tested);

  if (!ok) return 0;
  FUZZ_CHECK(target, walk.names.size() == walk.members && walk.entries.size() == walk.members,
             "names, entries and members disagree");
  FUZZ_CHECK(target, walk.archive_comment.find('\0') == std::string::npos, "a comment holding NUL");
  uint64_t at = walk.main_header_size, original = 0;
  for (const formats::arj_entry& e : walk.entries) {
    FUZZ_CHECK(target, e.header_offset == at, "a byte between two entries belongs to neither");
    FUZZ_CHECK(target, e.data_offset > e.header_offset && e.end() <= size, "an entry outside the file");
    FUZZ_CHECK(target, (e.flags & 0x0C) == 0, "a volume mark passed");
    FUZZ_CHECK(target, e.is_file() || e.compressed == 0, "an entry that is no file carries data");
    at = e.end();
    original += e.original;
  }
  FUZZ_CHECK(target, walk.end_offset == at && at + 4 + walk.padding == size, "the end header is not where it is said");
  FUZZ_CHECK(target, is_transfer_padding(data + at + 4, walk.padding), "bytes other than padding after the end");
  FUZZ_CHECK(target, original == walk.total_original, "the totals do not add up");
  return 0;
}
