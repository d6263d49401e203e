/*
 * Checks the settings that become parts of command tails, then measures whole tails against the
 * 126-character limit. The extraction, test and re-comment tails come from the screener's own
 * builders, so set_screener_view has to run before a builder is called. The SCAN tail is joined by
 * scan_tail from a record alone. Verdicts go into the caller's check_state through ok and fail,
 * and an unsuitable setting does not stop the checks that follow it.
 */
#include "check/check_tails.h"

#include "check/check_archive_types.h"
#include "check/check_archives.h"
#include "check/check_report.h"
#include "check/check_words.h"
#include "screener/archive_batch.h"
#include "screener/screener_state.h"

namespace check {

short_string<255> text_of(const std::string& s) {
  short_string<255> t;
  t.assign(s.c_str(), static_cast<int>(s.size()));
  return t;
}

std::string string_of(const short_string<255>& t) { return std::string(t.text, static_cast<size_t>(t.length)); }

void set_screener_view(const configuration_record& record, const std::string& start) {
  config = record;
  start_dir.assign(start.c_str());
  target_tail.assign(record.slots[slot::target_dir]);
  target_tail.drop_front(2);
  target_tail.append("\\");
}

std::string scan_tail(const configuration_record& record) {
  const config_value* slots = record.slots;
  auto text = [&](int s) { return std::string(slots[s].text, static_cast<size_t>(slots[s].length)); };
  std::string tail = " ";
  tail += text(slot::target_dir);
  tail += "\\";
  tail += text(slot::work_dir_name);
  tail += "\\";
  tail += text(slot::scan_options);
  return tail;
}

std::vector<std::string> split_tail(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      // A run of blanks adds no empty word, so callers may read w[0] of each word without testing
      // its length.
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word usually has no blank after it to push it in the loop.
  if (!word.empty()) words.push_back(word);
  return words;
}

void check_fragments(check_state& state) {
  std::string masks = setting(state, slot::extract_masks);
  std::vector<std::string> words = split_tail(masks);
  // A setting that is empty or all blanks yields no words and fails here, as does a word that
  // begins like an option.
  bool masks_ok = !words.empty();
  for (const std::string& w : words)
    if (w[0] == '-' || w[0] == '/') masks_ok = false;
  if (!masks_ok)
    fail(state, "extraction masks " + in_quotes(masks) + " (" + line_of(slot::extract_masks) +
                    ") name no members to extract for SCAN: write them as \" *.com *.exe *.ovr\"");
  else if (names_for_masks(masks).empty())
    fail(state, "extraction masks " + in_quotes(masks) + " (" + line_of(slot::extract_masks) +
                    ") match no DOS name: write them as \" *.com *.exe *.ovr\"");
  else
    ok(state, "extraction masks " + in_quotes(masks));

  std::string options = setting(state, slot::scan_options);
  if (!options.empty() && options[0] != ' ')
    fail(state, "SCAN options " + in_quotes(options) + " (" + line_of(slot::scan_options) +
                    ") do not begin with a blank: the screener joins them straight to the work directory's "
                    "\"\\\"; write them as \" " +
                    options + "\"");
  else
    ok(state, "SCAN options " + in_quotes(options));

  // Without an ARJ program the extract command is never used, so it gets no verdict.
  if (!setting(state, slot::arj_path).empty()) {
    std::string command = setting(state, slot::arj_extract_command);
    std::vector<std::string> w = split_tail(command);
    if (w.size() != 1 || (w[0] != "e" && w[0] != "E"))
      fail(state, "ARJ extract command " + in_quotes(command) + " (" + line_of(slot::arj_extract_command) +
                      ") is not \" e\": any other command keeps the members' folders, which the work "
                      "directory's cleaner cannot remove; write \" e\"");
    else
      ok(state, "ARJ extract command " + in_quotes(command));
  }
}

// The screener builds its tails in 255 characters and hands the first 126
// on; one longer than that loses the end of its redirection or work path.
void check_tail_lengths(check_state& state) {
  set_screener_view(state.operator_config, state.start_dos);
  std::string longest_what;
  size_t longest = 0;
  bool any_long = false;
  for (const archive_type_info& t : archive_types) {
    if (setting(state, t.program_slot).empty()) continue;
    // Eight characters is the longest base name DOS allows, so each tail is measured at its worst
    // case.
    short_string<255> name = text_of(std::string("XXXXXXXX.") + t.upper);
    short_string<255> report;
    make_report_name(name, report);
    short_string<255> tail;
    struct {
      const char* what;
      size_t length;
    } tails[3];
    // The three builders share one buffer, so each length is copied out before the next call
    // overwrites it.
    build_extract_tail(text_of(t.extension), name, tail);
    tails[0] = {"extraction", static_cast<size_t>(tail.length)};
    build_test_tail(text_of(t.extension), name, report, tail);
    tails[1] = {"test", static_cast<size_t>(tail.length)};
    // Zero stands for a type that has no re-comment command: it can neither become the longest nor
    // exceed the limit.
    tails[2] = {"re-comment", 0};
    if (build_recomment_tail(text_of(t.extension), name, tail)) tails[2].length = static_cast<size_t>(tail.length);
    for (const auto& x : tails) {
      if (x.length > longest) {
        longest = x.length;
        longest_what = std::string(t.extension) + " " + x.what;
      }
      // A tail of exactly 126 characters still passes; 127 fails.
      if (x.length > dos_tail_limit) {
        any_long = true;
        fail(state, std::string("the ") + t.extension + " " + x.what + " command would be " + std::to_string(x.length) +
                        " characters long, but only " + std::to_string(dos_tail_limit) +
                        " are passed on, so its end (a file name or a "
                        "redirection) is cut: use shorter paths for the target directory, the programs or "
                        "the directory the screener starts in");
      }
    }
  }
  std::string scan = scan_tail(state.operator_config);
  if (scan.size() > dos_tail_limit) {
    any_long = true;
    fail(state, "the SCAN command would be " + std::to_string(scan.size()) + " characters long, more than the " +
                    std::to_string(dos_tail_limit) +
                    " passed on: use a shorter target directory or work directory name");
  }
  if (!any_long)
    ok(state, "every command fits in " + std::to_string(dos_tail_limit) + " characters (longest: " + longest_what +
                  ", " + std::to_string(longest) + ")");
}

}  // namespace check
