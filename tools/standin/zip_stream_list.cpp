#include "tools/standin/zip_stream_list.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/standin/report_lines.h"
#include "tools/standin/tool_run.h"
#include "tools/standin/upload_text.h"
#include "tools/standin/whole_files.h"

namespace standin {

namespace {

const char stream_reader[] = "bsdtar";
const char stream_reader_package[] = "libarchive-tools";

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

std::string unescape_stream_name(const std::string& listed) {
  std::string out;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i] == '\\' && i + 1 < listed.size() && listed[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (listed[i] == '\\' && i + 3 < listed.size() && listed[i + 1] >= '0' && listed[i + 1] <= '3' &&
        listed[i + 2] >= '0' && listed[i + 2] <= '7' && listed[i + 3] >= '0' && listed[i + 3] <= '7') {
      out += static_cast<char>(((listed[i + 1] - '0') << 6) | ((listed[i + 2] - '0') << 3) | (listed[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += listed[i];
  }
  return out;
}

void start_zip_stream_listing(const std::string& host_path, tool_child_running& running) {
  // Fed through a pipe, a block at a time: libarchive cannot seek to the
  // central directory and must walk the local headers from the first byte
  // on, and the upload never sits in memory whole.
  host_child_job job;
  job.stdin_path = host_path;
  job.feed_stdin = true;
  job.argv = {stream_reader, "-tf", "-"};
  job.stderr_mode = host_output_capture;
  start_tool_child(job, running);
}

bool finish_zip_stream_listing(tool_child_running& running, const std::string& shown_name,
                               std::vector<std::string>& listed, std::string& reason) {
  listed.clear();
  reason = shown_name + " cannot be read as a stream";
  host_child_result r = finish_tool_child(running);
  if (!r.started) {
    reason = shown_name + " cannot be read as a stream without " + stream_reader + " (Debian package " +
             stream_reader_package + ")";
    return false;
  }
  if (!host_child_passed(r)) {
    report_output(r.err);
    if (r.exited)
      reason = shown_name + " cannot be read as a stream from its local headers (" + stream_reader + " exit code " +
               std::to_string(r.exit_code) + ")";
    return false;
  }
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    listed.push_back(unescape_stream_name(r.out.substr(start, end - start)));
    start = end + 1;
  }
  return true;
}

bool list_zip_as_stream(const std::string& host_path, const std::string& shown_name, std::vector<std::string>& listed,
                        std::string& reason) {
  tool_child_running running;
  start_zip_stream_listing(host_path, running);
  return finish_zip_stream_listing(running, shown_name, listed, reason);
}

bool stream_listing_agrees(const formats::zip_directory& dir, const std::vector<std::string>& listed,
                           const std::string& shown_name, std::string& reason) {
  const std::string lead = shown_name + ", read as a stream from its local headers,";
  if (listed.size() != dir.members.size()) {
    reason = lead + " holds " + std::to_string(listed.size()) + " members; its central directory lists " +
             std::to_string(dir.members.size());
    return false;
  }
  std::vector<const formats::zip_member*> order;
  for (const formats::zip_member& m : dir.members) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(), [](const formats::zip_member* a, const formats::zip_member* b) {
    return a->local_offset < b->local_offset;
  });
  for (size_t i = 0; i < order.size(); ++i) {
    std::vector<std::string> names = order[i]->all_names();
    bool comparable = true;
    for (const std::string& name : names) comparable = comparable && printable_ascii(name);
    if (!comparable) continue;
    std::string seen = normalised(listed[i]);
    bool found = false;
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
