// The ARJ header walker on any bytes: it ends, and what it reports adds up.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/standin/arj_headers.h"

namespace {
const char target[] = "arj_headers";
}

int fuzz_arj_headers(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  arj_walk walk;
  std::string reason;
  bool ok = walk_arj_headers(bytes, "FOO.ARJ", walk, reason);
  FUZZ_CHECK(target, ok || !reason.empty(), "a refusal without a reason");
  if (!ok) return 0;
  FUZZ_CHECK(target, walk.names.size() == walk.members, "names and members disagree");
  FUZZ_CHECK(target, walk.archive_comment.find('\0') == std::string::npos, "a comment holding NUL");
  return 0;
}
