// Extraction without loss for the archivers that write every member under
// its stored name into one folder (arj, lhasa, nomarch): each run of the
// tool gets an archive of our own making that holds only members whose
// written names differ, extracts it into a private folder, and every file
// it wrote then lands in the work directory under a free 8.3 name of its
// own (work_placement.h). The roles describe their format's part as plain
// data: the pieces of each part archive and the tool's arguments.
#ifndef VORKELT_TOOLS_STANDIN_MEMBER_EXTRACTION_H
#define VORKELT_TOOLS_STANDIN_MEMBER_EXTRACTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive_bytes.h"
#include "platform/host_child.h"

namespace standin {

// One piece of a part archive: the upload's bytes [offset, offset + length),
// or literal itself when it is not empty (a rewritten header, an end mark).
struct part_piece {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::vector<unsigned char> literal;
};

// Writes the pieces in order as the new file part (O_EXCL, no link
// followed, mode 0600), bytes read from upload. False with error "<what>
// cannot be made in the work directory: <cause>" or "... cannot be written
// in the work directory: <cause>" (what: "a part archive").
bool write_part_archive(const formats::archive_bytes& upload, const std::vector<part_piece>& pieces,
                        const std::string& part, const std::string& what, std::string& error);

// A member chosen for extraction.
struct extraction_member {
  std::string stored_name;         // as the archive holds it, for the report
  std::string written_key;         // lower-cased last part of the name the tool writes it under
  std::vector<part_piece> pieces;  // its header and data in a part archive
  uint64_t declared_size = 0;      // the uncompressed size its headers declare
};

struct member_extraction {
  const formats::archive_bytes* upload = nullptr;  // where the pieces' bytes come from
  std::string work_host;
  std::string shown_name;   // the archive as the report names it
  std::string role_prefix;  // "ARJ: "
  std::string tool_name;    // in "could not be extracted (arj exit code 3)"
  std::string part_name;    // the part archive's name in its private folder ("PART.ARJ")
  // The tool's words before the part archive's path ({"lhasa", "eifq2"});
  // with folder_after_part the private folder follows it, ended by "/".
  std::vector<std::string> tool_words;
  bool folder_after_part = false;
  // The tool's output is shown only when the extraction fails, and a run
  // that ends with a nonzero code fails it; else the output is shown after
  // each run and the files that landed decide.
  bool output_only_on_failure = false;
  std::vector<part_piece> part_head;        // before the members in every part archive
  std::vector<part_piece> part_tail;        // after them
  std::vector<extraction_member> selected;  // in archive order
};

// Runs the extraction: nothing selected is "nothing matched"; else runs in
// which no two members share a written key (the first of each key in the
// first run, the second in the second...), then judge_extraction, and a
// selected member that did not land fails it. Each run's writing is bounded
// by what its members declare (decoded_sizes.h), and a member that landed
// with another size than declared fails it too. Returns the role's exit
// code, its report lines written.
int extract_member_runs(const member_extraction& job);

// The verdict of an extraction by a tool that writes into work_host: the
// work directory is sanitised first; a tool that could not run, ran out of
// time or left something unremovable fails; members landed pass (a data
// error the tool met still leaves them to be scanned, while the test fails
// the archive); none landed is "nothing matched" when the tool passed, else
// a failure with a report line naming the tool's exit code.
int judge_extraction(const host_child_result& r, const std::string& work_host, const std::string& role_prefix,
                     const std::string& shown_name, const std::string& tool_name);

// "<prefix><stored> is scanned as <work name>", when the work name is not
// the stored name's last part upper-cased.
void report_scanned_as(const std::string& role_prefix, const std::string& stored_name, const std::string& work_name);

}  // namespace standin

#endif
