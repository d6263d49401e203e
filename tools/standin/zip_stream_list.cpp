/*
 * Reads a zip as a stream and compares what was found with its central directory. The first
 * function fills the names and header positions; the second takes both, puts the directory's
 * members in local header order and walks the two lists in step. Either one returns false with a
 * reason written for the reader, and the comparison stops at the first difference.
 */
#include "tools/standin/zip_stream_list.h"

#include <algorithm>

#include "tools/standin/stream_listing.h"
#include "tools/standin/upload_text.h"

namespace standin {

namespace {

std::string normalised(const std::string& name) {
  std::string out = name;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool printable_ascii(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

bool list_zip_as_stream(const std::string& host_path, const std::string& shown_name, std::vector<std::string>& listed,
                        std::vector<int64_t>& positions, std::string& reason) {
  std::string why;
  stream_outcome outcome = list_stream_file(stream_zip, host_path, listed, why, &positions);
  if (outcome == stream_listed) return true;
  // Only a refusal is blamed on the local headers; other failures carry just the explanation in
  // why.
  reason = shown_name + " cannot be read as a stream" +
           (outcome == stream_refused ? " from its local headers (libarchive: " + why + ")" : " (" + why + ")");
  return false;
}

bool stream_listing_agrees(const formats::zip_directory& dir, const std::vector<std::string>& listed,
                           const std::vector<int64_t>& positions, const std::string& shown_name, std::string& reason) {
  const std::string lead = shown_name + ", read as a stream from its local headers,";
  // Equal counts are what make listed[i] valid for each i in the loop below.
  if (listed.size() != dir.members.size()) {
    reason = lead + " holds " + std::to_string(listed.size()) + " members; its central directory lists " +
             std::to_string(dir.members.size());
    return false;
  }
  std::vector<const formats::zip_member*> order;
  for (const formats::zip_member& m : dir.members) order.push_back(&m);
  // Central order need not be file order: members at offsets 900 and 0 are compared as 0, then
  // 900. Equal offsets keep their central order.
  std::stable_sort(order.begin(), order.end(), [](const formats::zip_member* a, const formats::zip_member* b) {
    return a->local_offset < b->local_offset;
  });
  for (size_t i = 0; i < order.size(); ++i) {
    // The same names in the same places: a member found elsewhere is
    // another member, whatever it is called.
    if (i < positions.size() && positions[i] != static_cast<int64_t>(order[i]->local_offset)) {
      reason = lead + " holds " + escape_upload_text(listed[i]) + " at offset " + std::to_string(positions[i]) +
               " where its central directory has " + escape_upload_text(order[i]->name) + " at offset " +
               std::to_string(order[i]->local_offset);
      return false;
    }
    std::vector<std::string> names = order[i]->all_names();
    bool comparable = true;
    for (const std::string& name : names) comparable = comparable && printable_ascii(name);
    // One name outside printable ASCII skips the name check for the whole member; its offset, if
    // positions has one, was already compared.
    if (!comparable) continue;
    std::string seen = normalised(listed[i]);
    bool found = false;
    // Any one name suffices, and case counts: A\X.EXE matches A/X.EXE but not a/x.exe.
    for (const std::string& name : names) found = found || normalised(name) == seen;
    if (!found) {
      reason = lead + " holds " + escape_upload_text(listed[i]) + " where its central directory lists " +
               escape_upload_text(order[i]->name);
      return false;
    }
  }
  return true;
}

}  // namespace standin
