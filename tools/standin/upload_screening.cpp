#include "tools/standin/upload_screening.h"

#include "formats/upload_bytes.h"
#include "tools/standin/pak_screening.h"
#include "tools/standin/upload_text.h"

namespace standin {

bool begin_screening(const std::string& host, archive_kind kind, const std::string& shown, standin_limits& limits,
                     std::string& reason) {
  return read_limits(limits, reason) && check_content_kind(host, kind, shown, reason);
}

bool begin_screening_walk_first(const std::string& host, archive_kind kind, const std::string& shown,
                                standin_limits& limits, std::string& content_fault, std::string& reason) {
  if (!read_limits(limits, reason) || !check_ordinary_content(host, shown, reason)) return false;
  content_fault.clear();
  if (!check_content_kind(host, kind, shown, content_fault)) return true;
  content_fault.clear();
  return true;
}

bool finish_screening(const walked_upload& walked, const standin_limits& limits, const std::string& shown,
                      std::string& reason) {
  // What an archive declares is judged first, even when the rest of it is
  // in doubt: a bomb is named as one, whatever else is wrong with it.
  if (walked.declared_whole || walked.walk_fault.empty()) {
    archive_facts facts;
    facts.members = walked.members;
    facts.total_original = walked.total_original;
    facts.archive_size = walked.archive_size;
    if (!check_limits(facts, limits, shown, reason)) return false;
  }
  if (!walked.walk_fault.empty()) {
    reason = walked.walk_fault;
    return false;
  }
  if (!walked.content_fault.empty()) {
    reason = walked.content_fault;
    return false;
  }
  if (walked.names_refuse_extraction) {
    // An unpacker would make the link and then write later members through
    // it; and whoever unpacks the published archive gets it back, pointing
    // wherever it points.
    if (walked.has_link) {
      reason = shown + ": a member is a symbolic link: " + formats::shortened_upload_text(walked.first_link);
      return false;
    }
    for (const std::string& name : walked.names) {
      if (name.empty()) {
        reason = shown + " holds a member without a name";
        return false;
      }
    }
    // The tools write a name that climbs out beside the work directory, so
    // the archive fails outright, test included: an archive that cannot be
    // extracted safely is never scanned, so it must not pass.
    for (const std::string& name : walked.names) {
      if (formats::is_traversal_name(name)) {
        reason = leaves_folder_reason(shown, name);
        return false;
      }
    }
  }
  // The scanner cannot look inside an encrypted member, so such an archive
  // is never extracted nor passed.
  if (walked.any_encrypted) {
    reason = shown + " holds encrypted members";
    return false;
  }
  return true;
}

walked_upload walked_zip(const formats::zip_directory& dir, bool whole, const std::string& walk_reason,
                         const std::string& content_fault, bool names_refuse_extraction) {
  walked_upload w;
  w.walk_fault = whole ? std::string() : walk_reason;
  w.content_fault = content_fault;
  w.declared_whole = true;
  w.members = dir.entries;
  w.total_original = dir.total_original;
  w.archive_size = dir.file_size;
  for (const formats::zip_member& m : dir.members)
    for (const std::string& name : m.all_names()) w.names.push_back(name);
  w.has_link = !dir.first_link.empty();
  w.first_link = dir.first_link;
  w.any_encrypted = dir.any_encrypted;
  // The extraction keeps such members inside the work directory (unzip
  // strips what climbs out, the sweep removes links), so they are scanned;
  // only the test refuses them, as an archive built to climb out of its
  // folder is never published.
  w.names_refuse_extraction = names_refuse_extraction;
  return w;
}

walked_upload walked_arj(const formats::arj_walk& walk, bool whole, const std::string& walk_reason,
                         uint64_t archive_size) {
  walked_upload w;
  w.walk_fault = whole ? std::string() : walk_reason;
  w.members = walk.members;
  w.total_original = walk.total_original;
  w.archive_size = archive_size;
  w.names = walk.names;
  w.any_encrypted = walk.any_garbled;
  return w;
}

walked_upload walked_lzh(const formats::lha_verdict& verdict, uint64_t archive_size, const std::string& shown) {
  walked_upload w;
  if (!verdict.intact) w.walk_fault = shown + " is damaged: " + verdict.reason;
  w.members = verdict.members.size();
  w.total_original = verdict.total_original;
  w.archive_size = archive_size;
  for (const formats::lha_member& m : verdict.members) {
    w.names.push_back(m.name);
    // A level-2 header has no name field of its own.
    if (!m.header_name.empty()) w.names.push_back(m.header_name);
    if (m.is_link && !w.has_link) {
      w.has_link = true;
      w.first_link = m.name;
    }
  }
  return w;
}

walked_upload walked_arc(const formats::arc_verdict& verdict, uint64_t archive_size, const std::string& shown,
                         bool allow_pak_methods) {
  walked_upload w;
  if (!verdict.intact && !(allow_pak_methods && verdict.pak_method))
    w.walk_fault = shown + (verdict.pak_method ? ": " : " is damaged: ") + verdict.reason;
  w.members = verdict.members.size();
  w.total_original = verdict.total_original;
  w.archive_size = archive_size;
  for (size_t i = 0; i < verdict.members.size(); ++i) {
    w.names.push_back(verdict.members[i].name);
    // Only a member a path record names has a path name.
    std::string with_path = member_path_name(verdict, i);
    if (!with_path.empty()) w.names.push_back(with_path);
  }
  return w;
}

}  // namespace standin
