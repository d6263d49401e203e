/*
 * Screens ARC archives in stages that share one verdict: screen_arc fills it from the headers, and
 * the name checks and nomarch_listing_fault read it afterwards. The two nomarch runs start in the
 * archive's folder and are judged by how the child ended, the listing run also by what it printed.
 */
#include "tools/standin/pak_screening.h"

#include "formats/archive_bytes.h"
#include "formats/lha_headers.h"
#include "platform/host_child.h"
#include "tools/standin/archive_files.h"
#include "tools/standin/archive_kind.h"
#include "tools/standin/ascii_text.h"
#include "tools/standin/dos_paths.h"
#include "tools/standin/pak_nomarch.h"
#include "tools/standin/report_lines.h"
#include "tools/standin/standin_settings.h"
#include "tools/standin/tool_run.h"
#include "tools/standin/upload_screening.h"
#include "tools/standin/upload_text.h"

namespace standin {

// The extension is tested first, so other files are not sniffed, and the length test keeps the
// substr offset from wrapping. A failed sniff counts as no ARJ.
bool is_sdn_holding_arj(const std::string& host) {
  std::string base = path_base_name(host);
  if (base.size() < 4 || !equals_ignore_case(base.substr(base.size() - 4), ".sdn")) return false;
  archive_kind kind = kind_unknown;
  std::string error;
  return sniff_archive_file(host, kind, error) && kind == kind_arj;
}

// Empty when the member has no path, not the bare name, so callers must fall back themselves.
// "SUB" and "A.COM" give "SUB\A.COM". index must be below the member count.
std::string member_path_name(const formats::arc_verdict& verdict, size_t index) {
  std::string path = formats::pak_member_path(verdict, index);
  if (path.empty()) return std::string();
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + verdict.members[index].name;
}

std::vector<std::string> member_names(const formats::arc_verdict& verdict, size_t index) {
  const std::string& stored = verdict.members[index].name;
  return {stored, member_path_name(verdict, index), nomarch_written_name(stored)};
}

bool screen_arc(const std::string& host, const std::string& shown, bool allow_pak_methods,
                formats::arc_verdict& verdict, std::string& reason) {
  standin_limits limits;
  if (!begin_screening(host, kind_arc, shown, limits, reason)) return false;
  formats::archive_bytes bytes;
  if (!open_archive_bytes(host, bytes, reason)) {
    reason = shown + " cannot be read";
    return false;
  }
  verdict = formats::walk_arc_headers(bytes);
  // Taken before the bytes are closed, since the limits are checked against it afterwards.
  uint64_t archive_size = bytes.size;
  close_archive_bytes(bytes);
  return finish_screening(walked_arc(verdict, archive_size, shown, allow_pak_methods), limits, shown, reason);
}

bool control_character_name(const formats::arc_verdict& verdict, std::string& name) {
  for (size_t i = 0; i < verdict.members.size(); ++i) {
    for (const std::string& carried : member_names(verdict, i)) {
      // Both forms are needed: masking turns 0x8A into a line feed but also cuts the name at the
      // first zero, and the unmasked test still covers what follows. The name handed back is
      // unescaped, so callers must escape it before showing it.
      if (has_control_characters(carried) || has_control_characters(nomarch_shown_name(carried))) {
        name = member_path_name(verdict, i).empty() ? verdict.members[i].name : member_path_name(verdict, i);
        return true;
      }
    }
  }
  return false;
}

bool nomarch_tests_intact(const std::string& host, bool report) {
  host_child_job job;
  job.argv = {"nomarch", "-t", "./" + path_base_name(host)};
  job.cwd = path_folder(host);
  host_child_result r = run_tool_child(job);
  // Before the result is judged, so a failed test's lines reach the report too.
  if (report) report_output(r.out);
  return host_child_passed(r);
}

std::string nomarch_listing_fault(const std::string& host, const formats::arc_verdict& verdict) {
  host_child_job job;
  job.argv = {"nomarch", "-lvU", "./" + path_base_name(host)};
  job.cwd = path_folder(host);
  job.stderr_mode = host_output_capture;
  host_child_result r = run_tool_child(job);
  if (!host_child_passed(r))
    return "nomarch could not list its entries (exit code " + std::to_string(r.exit_code) + ")";
  std::vector<nomarch_entry> entries;
  std::string error;
  // An unreadable listing is a fault in itself; only a full match gives an empty result.
  if (!parse_nomarch_listing(r.out, entries, error)) return error;
  return compare_with_nomarch(verdict, entries);
}

}  // namespace standin
