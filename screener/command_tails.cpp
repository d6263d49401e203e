/*
 * Puts together the argument strings for extracting, testing and re-commenting one archive, and
 * the file names that go into them. Each builder empties the caller's string, lets type_of choose
 * the archiver from the extension, then appends fixed fragments and configured values in the order
 * that archiver wants. Test and re-comment tails start with /c because the command interpreter has
 * to carry out their > and < redirection; extraction tails have none. No state is kept here, but
 * config, target_tail and start_dir are read at each call, so they must be filled in first.
 */
#include "screener/command_tails.h"

#include "screener/prepare_comment_files.h"
#include "screener/screener_run.h"
#include "screener/screener_state.h"

namespace {

const char zip_extension[] = ".zip";
const char lzh_extension[] = ".lzh";
const char arc_extension[] = ".arc";
const char pak_extension[] = ".pak";
const char arj_extension[] = ".arj";
const char sdn_extension[] = ".sdn";
const char report_extension[] = ".@@@";

// Pieces of the command tails; the blanks are part of them.
const char lzh_extract_command[] = " e /o ";
const char pak_extract_command[] = " e ";
// The backslash closes the directory name and the blank parts it from the masks that follow.
const char work_dir_end[] = "\\ ";
const char every_member[] = "*.*";
const char zip_test_command[] = " -t ";
const char lzh_test_command[] = " t /o /l ";
const char pak_test_command[] = " t ";
// Has no leading blank, unlike the other test commands; build_test_tail appends one after the
// path.
const char arj_test_command[] = "t ";
const char test_lead[] = "/c ";
const char recomment_lead[] = " /c ";
const char zip_recomment_command[] = " -z ";
const char pak_recomment_command[] = " h ";
const char arj_recomment_command[] = " c ";

// Returns a reference, not a copy: build_recomment_tail holds c_str() pointers obtained through it
// until the tail is complete.
const config_value& value(int slot_number) { return config.slots[slot_number]; }

// target_dir "\" name: how the tails name the archive and the report.
template <int N>
void append_in_target_dir(short_string<255>& tail, const short_string<N>& name) {
  tail.append(value(slot::target_dir));
  // Added even when target_dir already ends in one: "C:\" and A.ZIP give C:\\A.ZIP.
  tail.append("\\");
  tail.append(name);
}

// The work directory without its drive, as PAK, LHA and ARJ are given it:
// target_tail, work_dir_name and "\ ".
void append_work_dir_tail(short_string<255>& tail) {
  tail.append(target_tail);
  tail.append(value(slot::work_dir_name));
  tail.append(work_dir_end);
}

}  // namespace

archive_type type_of(const short_string<255>& ext) {
  if (same_text(ext, zip_extension)) return zip_type;
  if (same_text(ext, lzh_extension)) return lzh_type;
  if (same_text(ext, arc_extension) || same_text(ext, pak_extension)) return pak_type;
  if (same_text(ext, sdn_extension)) return sdn_type;
  if (same_text(ext, arj_extension)) return arj_type;
  return unknown_type;
}

void archiver_path_of(archive_type type, short_string<255>& path) {
  switch (type) {
    case zip_type:
      path.assign(value(slot::pkunzip_path));
      break;
    case lzh_type:
      path.assign(value(slot::lha_path));
      break;
    case pak_type:
    case sdn_type:
      path.assign(value(slot::pak_path));
      break;
    case arj_type:
      path.assign(value(slot::arj_path));
      break;
    case unknown_type:
      // Clears what an earlier call may have left in path.
      path.clear();
      break;
  }
}

void in_target_dir(const char* name, short_string<255>& path) {
  path.assign(value(slot::target_dir));
  path.append("\\");
  path.append(name);
}

// The two arguments must be different strings, as name is still read after report has been
// overwritten.
void make_report_name(const short_string<255>& name, short_string<255>& report) {
  report.assign(name);
  int dot = report.find('.');
  if (dot >= 0) {
    // Capped at the end of the name for short extensions: A.B has its dot at 1 and length 3, so
    // end is 3 rather than 5 and nothing is left to append.
    int end = dot + 4 < report.length ? dot + 4 : report.length;
    report.assign(name.text, dot);
    // Keeps what follows the three dropped characters: FOO.ZIPX gives FOOX.@@@.
    report.append(name.text + end, name.length - end);
  }
  report.append(report_extension);
}

// tail must not be the string passed as ext or name, because it is cleared before either is read.
// The same holds for the other two builders.
void build_extract_tail(const short_string<255>& ext, const short_string<255>& name, short_string<255>& tail) {
  const config_value& extract_masks = value(slot::extract_masks);
  tail.clear();
  switch (type_of(ext)) {
    case zip_type:
      tail.append(" ");
      tail.append(name);
      tail.append(" ");
      // Goes in as configured, so a value with its own leading blank leaves two blanks after the
      // archive name.
      tail.append(extract_masks);
      tail.append(" ");
      append_in_target_dir(tail, value(slot::work_dir_name));
      break;
    case lzh_type:
      tail.append(lzh_extract_command);
      append_in_target_dir(tail, name);
      tail.append(" ");
      append_work_dir_tail(tail);
      // The configured masks are not used for this type: every member is asked for.
      tail.append(every_member);
      break;
    case pak_type:
    case sdn_type:
      tail.append(pak_extract_command);
      tail.append(name);
      tail.append(" ");
      tail.append(" ");
      append_work_dir_tail(tail);
      tail.append(extract_masks);
      break;
    case arj_type:
      // Comes from the configuration, so any blank needed before the command letter must be part
      // of the value, as in " e".
      tail.append(value(slot::arj_extract_command));
      tail.append(" ");
      append_in_target_dir(tail, name);
      tail.append(" ");
      append_work_dir_tail(tail);
      tail.append(extract_masks);
      break;
    case unknown_type:
      break;
  }
}

void build_test_tail(const short_string<255>& ext, const short_string<255>& name, const short_string<255>& report,
                     short_string<255>& tail) {
  tail.clear();
  archive_type type = type_of(ext);
  // Leaves before the lead is appended, so an unknown type gives an empty tail and not a bare "/c
  // ".
  if (type == unknown_type) return;
  tail.append(test_lead);
  switch (type) {
    case zip_type:
      tail.append(value(slot::pkunzip_path));
      tail.append(zip_test_command);
      append_in_target_dir(tail, name);
      tail.append(">");
      append_in_target_dir(tail, report);
      break;
    case lzh_type:
      // The report is named without a directory: the interpreter's current
      // directory is the target directory.
      tail.append(value(slot::lha_path));
      tail.append(lzh_test_command);
      // A second blank after the one that ends lzh_test_command; the tests expect both.
      tail.append(" ");
      append_in_target_dir(tail, name);
      tail.append(">");
      tail.append(report);
      break;
    case pak_type:
    case sdn_type:
      tail.append(value(slot::pak_path));
      tail.append(pak_test_command);
      tail.append(name);
      tail.append(">");
      append_in_target_dir(tail, report);
      break;
    case arj_type:
      tail.append(value(slot::arj_path));
      tail.append(" ");
      tail.append(arj_test_command);
      tail.append(" ");
      append_in_target_dir(tail, name);
      tail.append(">");
      append_in_target_dir(tail, report);
      break;
    case unknown_type:
      break;
  }
}

bool build_recomment_tail(const short_string<255>& ext, const short_string<255>& name, short_string<255>& tail) {
  // The switch picks three pieces and the code after it joins them. Types without a re-comment
  // return before that point, so a new case has to set all three pointers or return false.
  const char* program = nullptr;
  const char* command = nullptr;
  const char* input = nullptr;
  tail.clear();
  switch (type_of(ext)) {
    case zip_type:
      program = value(slot::pkzip_path).c_str();
      command = zip_recomment_command;
      input = main_comment_name;
      break;
    case pak_type:
      program = value(slot::pak_path).c_str();
      command = pak_recomment_command;
      input = pak_response_name;
      break;
    case arj_type:
      program = value(slot::arj_path).c_str();
      command = arj_recomment_command;
      input = arj_response_name;
      break;
    case lzh_type:
    case sdn_type:
    case unknown_type:
      return false;
  }
  tail.append(recomment_lead);
  tail.append(program);
  tail.append(command);
  append_in_target_dir(tail, name);
  tail.append("<");
  // The redirected input is read from the start directory, while the archive is named in the
  // target directory.
  tail.append(start_dir);
  tail.append("\\");
  tail.append(input);
  return true;
}
