// unzip -t's output as it may stand in the test report. unzip prints the
// archive comment as it is after its "Archive:" line, and a comment is
// uploader text that can read like the screener's own log lines; so the
// comment is written from the end record's bytes, quoted (report_upload_text),
// in place of what unzip printed for it.
#ifndef VORKELT_TOOLS_STANDIN_ZIP_TEST_REPORT_H
#define VORKELT_TOOLS_STANDIN_ZIP_TEST_REPORT_H

#include <string>
#include <vector>

#include "formats/zip_directory.h"

namespace standin {

struct zip_test_report {
  std::vector<std::string> lines;  // report lines, every byte outside printable ASCII escaped
  // True when the output had the exact shape of a passing test of dir:
  // the "Archive:" line, whatever unzip printed for the comment, one
  // "testing:" line per member in central order naming it, and the summary.
  bool listed_every_member = false;
};

// Shapes captured (unzip -t's output for the archive it was given as
// bare_name). When unzip passed and the output has the expected shape, the
// lines between the "Archive:" line and the member lines are replaced by
// the quoted comment. Otherwise every line that is not one of unzip's own
// ("Archive:  NAME" first, "testing:", "skipping:", the summaries, errors
// and warnings) is quoted as uploader text.
zip_test_report shape_zip_test_output(const std::string& captured, const std::string& bare_name,
                                      const formats::zip_directory& dir, const std::string& comment, bool passed);

}  // namespace standin

#endif
