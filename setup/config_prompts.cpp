/*
 * Asks the operator for configuration values and stores each accepted line in its slot of the
 * shared configuration record. Most prompts are a prompt_rules table of texts, a check and
 * options, run by attempt: show, read, test the length, check the text, then store or refuse. Two
 * loops repeat it: ask_while_empty looks at the slot, ask_until_accepted at the last result, which
 * decides whether a blank line can end the prompt. The two directory names are not checked on disk
 * and go through ask_name. start_dir must be set beforehand, since directory_check returns to it.
 */
#include "setup/config_prompts.h"

#include <cstring>

#include "config/config_record.h"
#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/file_attributes.h"
#include "platform/text_file.h"
#include "setup/setup_state.h"

namespace {

constexpr int refusal_pause_ms = 2000;

// Takes the array by reference, so the length comes from its type and a plain pointer does not
// compile. A line can be added to a prompt without changing a count.
template <int N>
constexpr int count_of(const char* const (&)[N]) {
  return N;
}

// How a typed line is tried on the disk. passes_check needs a case for each kind; one without a
// case is refused.
enum check_kind { check_directory, check_open, check_create };

// What a prompt does beyond its check, named where each prompt is set up
// and joined with |.
enum prompt_option : int {
  refuse_blank = 1,      // the comment file: a blank line passes the open but is refused
  pause_on_refusal = 2,  // every prompt but the log
  devices_by_name = 4,   // NUL and CON name the DOS devices, not files (text_file.h)
};

// One prompt's fixed texts and rules.
struct prompt_rules {
  // The texts are borrowed, not copied, so they must live as long as the rules; the arrays in this
  // file last for the whole program.
  const char* const* lines;
  int line_count;
  check_kind check;
  int options;  // prompt_option values
  const char* accepted;
  const char* refused;

  // Tests one bit: comment_prompt's options are 1 | 2 | 4 = 7 and have all three, while
  // log_prompt's 4 has devices_by_name alone.
  bool has(prompt_option option) const { return (options & option) != 0; }
};

const char* const target_lines[] = {
    "Input the default DIR where the archives you want to be checked will be:",
};
const prompt_rules target_prompt = {
    target_lines,
    count_of(target_lines),
    check_directory,
    pause_on_refusal,
    "Target DIR accepted, inserting...",
    "Illegal Target DIR/DIR does not exist, NOT ACCEPTED, RETRY!",
};

const char* const work_name_lines[] = {
    "Enter a DIR name to be used for a \"work\" directory, omitting drive and path",
    "designators eg. \"WORK\" or \"SCRATCH\" -do not use the same",
    "names as other subdirs of your Target directory!:",
};
const char work_name_inserting[] = "Inserting \"work\" directory name...";

const char* const spares_name_lines[] = {
    "Enter a DIR name for a \"spares\" directory-again, omit the drive and path ",
    "designators, and do NOT use an existing subdirectory name!:",
};
const char spares_name_inserting[] = "Inserting \"spares directory name...";

const char* const destination_lines[] = {
    "Input the default DIR where you want the finished archives sent:",
};
const prompt_rules destination_prompt = {
    destination_lines,
    count_of(destination_lines),
    check_directory,
    pause_on_refusal,
    "Destination DIR accepted, inserting...",
    "Illegal Destination DIR/DIR does not exist, NOT ACCEPTED, RETRY!",
};

const char* const pkzip_lines[] = {
    "ZIP is NOT optional; you MUST have it to operate this software!  Input",
    "the full pathname to your PKZIP module:",
};
const prompt_rules pkzip_prompt = {
    pkzip_lines,
    count_of(pkzip_lines),
    check_open,
    pause_on_refusal,
    "Pathname to PKZIP accepted, inserting...",
    "Illegal Pathname to PKZIP! NOT ACCEPTED, RETRY!",
};

const char* const scan_lines[] = {
    "SCAN is NOT optional; you MUST have it to operate this software!  Input",
    "the full pathname to your SCAN module:",
};
const prompt_rules scan_prompt = {
    scan_lines,
    count_of(scan_lines),
    check_open,
    pause_on_refusal,
    "Pathname to SCAN accepted, inserting...",
    "Illegal Pathname to SCAN! NOT ACCEPTED, RETRY!",
};

const char* const pkunzip_lines[] = {
    "ZIP is NOT optional; you MUST have it to operate this software!  Input",
    "the full pathname to your PKUNZIP module:",
};
const prompt_rules pkunzip_prompt = {
    pkunzip_lines,
    count_of(pkunzip_lines),
    check_open,
    pause_on_refusal,
    "Pathname to PKUNZIP accepted, inserting...",
    "Illegal Pathname to PKUNZIP! NOT ACCEPTED, RETRY!",
};

const char* const arj_lines[] = {
    "Input the pathname to your ARJ module.  You must have ARJ",
    "ver2.0 or higher for this program to work correctly.  Versions < 2.0",
    "may be DESTRUCTIVE, due to comment-handling changes!  Input a",
    "carriage-return or blank line if you do not have the right version,",
    "or do not have ARJ.  Specifically, without ARJ, ARJ files will NOT",
    "be processed, but an older ARJ may damage their comments.  Input a",
    "carriage-return or blank line if you are not sure of your version:",
};
// A blank line is a real answer here: open_check passes it, refuse_blank is not set, and
// ask_until_accepted then ends with an empty slot. The PAK and LHA prompts work the same way.
const prompt_rules arj_prompt = {
    arj_lines,
    count_of(arj_lines),
    check_open,
    pause_on_refusal,
    "Pathname to ARJ accepted, inserting...",
    "Illegal Pathname to ARJ! NOT ACCEPTED, RETRY!",
};

const char* const pak_lines[] = {
    "Input the pathname to your PAK module.  You must have PAK ver2.5 or higher",
    "for this program to work correctly.  Versions < 2.5 will not work, due",
    "to arhive-handling changes!  Specifically, without PAK, ARC files,",
    "PAK files, and SDN files will NOT be processed.  Input a carriage-return",
    "or blank line if you do not have the right version, or do not have PAK:",
};
const prompt_rules pak_prompt = {
    pak_lines,
    count_of(pak_lines),
    check_open,
    pause_on_refusal,
    "Pathname to PAK accepted, inserting...",
    "Illegal Pathname to PAK! NOT ACCEPTED, RETRY!",
};

const char* const lha_lines[] = {
    "Input the pathname to your LHA module.  You must have LHA ver2.1 or higher",
    "for this program to work correctly.  Versions < 2.1 may not work, as",
    "LHA has changed archive-handling procedures!  Without ver2.1,",
    "older LHARC files may not process.  Input a carriage-return",
    "or blank line if you do not have the right version, or do not have LHA:",
};
const prompt_rules lha_prompt = {
    lha_lines,
    count_of(lha_lines),
    check_open,
    pause_on_refusal,
    "Pathname to LHA accepted, inserting...",
    "Illegal Pathname to LHA! NOT ACCEPTED, RETRY!",
};

const char* const comment_lines[] = {
    "Input the pathname to the file you want your archives re-commented",
    "with/from.  You MUST specify a comment file, even if it is a dummy",
    "file!  The program converts this file to a usable comment no matter",
    "what.  If you specify a dummy file, comments are only \"stripped\",",
    "and the file recommented with a blank comment.  If you want to use",
    "the dummy file supplied, put it in your root dir and enter",
    "C:\\DUMMY.CMT here:",
};
const prompt_rules comment_prompt = {
    comment_lines,
    count_of(comment_lines),
    check_open,
    refuse_blank | pause_on_refusal | devices_by_name,
    "Pathname to comment file accepted, inserting...",
    "Illegal Pathname to comment! NOT ACCEPTED, RETRY!",
};

const char* const log_lines[] = {
    "Input a pathname for your default logfile:",
};
// Without refuse_blank a blank line is accepted and stored as an empty name, which create_check
// passes as standard output.
const prompt_rules log_prompt = {
    log_lines,
    count_of(log_lines),
    check_create,
    devices_by_name,
    "Logfile pathname accepted, inserting...",
    "Illegal filename! NOT accepted! Retry!",
};

// The order matters. The test for an embedded NUL comes first because the later steps read the
// text as a C string, and the device test comes before the switch so that a device name is not
// opened or created as a file. Length and blank lines are judged by attempt, not here.
bool passes_check(const prompt_rules& rules, const short_string<255>& text) {
  // The platform sees a name only up to a NUL: the part in front of it
  // would be checked, and the whole line stored.
  if (std::memchr(text.text, '\0', static_cast<size_t>(text.length)) != nullptr) return false;
  // The comment and the log are text files, and for them NUL and CON are
  // the devices: checked as files they would be created here as such.
  if (rules.has(devices_by_name) && text_device_named(text.c_str()) != no_device) return true;
  switch (rules.check) {
    case check_directory:
      return directory_check(text);
    case check_open:
      return open_check(text);
    case check_create:
      return create_check(text);
  }
  // Reached only when check holds none of the three kinds; such a prompt accepts nothing but
  // device names.
  return false;
}

void show_prompt(const char* const* lines, int line_count, short_string<255>& input) {
  // The flag is used up by the first prompt shown after it is set, so earlier output stays above
  // that prompt alone; a second try at the same prompt clears the screen.
  if (keep_screen_once)
    keep_screen_once = false;
  else
    console_clear_screen();
  for (int i = 0; i < line_count; ++i) console_write_line(lines[i]);
  console_read_line(input);
}

void refuse(const prompt_rules& rules) {
  console_write_line(rules.refused);
  // The next prompt normally clears the screen, so the pause of 2000 ms gives the operator time to
  // read the refusal.
  if (rules.has(pause_on_refusal)) console_pause(refusal_pause_ms);
}

// One attempt: true when the typed line was accepted and stored.
bool attempt(const prompt_rules& rules, short_string<255>& input, config_value& value) {
  show_prompt(rules.lines, rules.line_count, input);
  // Refused before any check runs, so the create check never leaves a file
  // behind for a path that is not taken.
  if (input.length > config_value_bound) {
    // With a slot of 33 characters, a typed path of 34 ends here and gets two messages: the
    // explanation, then the prompt's own refusal.
    console_write_line(too_long_explanation);
    refuse(rules);
    return false;
  }
  // Both failures get the same refusal. The slot has not been touched yet, so a refused line
  // leaves its old value in place.
  if (!passes_check(rules, input) || (rules.has(refuse_blank) && input.empty())) {
    refuse(rules);
    return false;
  }
  value.assign(input);
  console_write_line(rules.accepted);
  return true;
}

// The prompts that ask while their slot is empty: a blank line is accepted,
// leaves the slot empty and so asks again.
void ask_while_empty(const prompt_rules& rules, int slot_number) {
  // A slot that is already filled skips the prompt, so a value found earlier is kept without a
  // question. The result of attempt is not needed, because the loop watches the slot itself.
  short_string<255> input;
  while (config.slots[slot_number].empty()) attempt(rules, input, config.slots[slot_number]);
}

// Asks at least once whatever the slot holds, and an accepted line replaces the old value, even
// with an empty one. The loop cannot watch the slot as ask_while_empty does: for the prompts where
// blank is a valid answer it would never end.
void ask_until_accepted(const prompt_rules& rules, int slot_number) {
  short_string<255> input;
  bool accepted = false;
  while (!accepted) accepted = attempt(rules, input, config.slots[slot_number]);
}

// The directory names take any line that is not empty and fits a slot.
void ask_name(const char* const* lines, int line_count, short_string<255>& input) {
  // An empty line asks again at once without a message, while one that is too long is explained
  // and followed by a pause. Only text that fits a slot gets out, so the caller can store it
  // uncut.
  for (;;) {
    show_prompt(lines, line_count, input);
    if (input.empty()) continue;
    if (input.length <= config_value_bound) return;
    console_write_line(too_long_explanation);
    console_pause(refusal_pause_ms);
  }
}

}  // namespace

// Tries the directory by really changing to it, and keeps the outcome until the way back is done.
bool directory_check(const short_string<255>& text) {
  bool changed = change_dir(text.c_str()) == dos_ok;
  // Done even after a failed change, so that later relative paths start from start_dir again. Only
  // the current drive and its directory are restored: after a check of D:\IN, drive D: itself
  // still stands in \IN.
  int error = change_dir(start_dir.c_str());
  if (error != dos_ok) io_failure_stop(error);
  return changed;
}

bool open_check(const short_string<255>& text) {
  if (text.empty()) return true;  // standard input, which is never closed
  byte_file check_file;
  // A failed open is an answer about the typed path and leads to another try; a failed close says
  // nothing about the path and is treated as an I/O failure.
  if (byte_open_existing(check_file, text.c_str()) != dos_ok) return false;
  int error = byte_close(check_file);
  if (error != dos_ok) io_failure_stop(error);
  return true;
}

// Looks up the attributes first to choose between two ways: an existing file is opened for
// appending, a missing one is created. byte_create is reached only for a name reported missing, so
// it is not used on a log that holds reports.
bool create_check(const short_string<255>& text) {
  if (text.empty()) return true;  // standard output
  int attributes = 0;
  int error = get_attributes(text.c_str(), attributes);
  if (error == dos_ok) {
    // An existing log holds earlier reports: opening it for appending shows
    // it can be written without emptying it.
    if ((attributes & attr_directory) != 0) return false;
    text_file log;
    if (text_open_append(log, text.c_str()) != dos_ok) return false;
    error = text_close(log);
    if (error != dos_ok) io_failure_stop(error);
    return true;
  }
  // Only "file not found" means the name is free for a new log. Any other error refuses the path
  // before anything is created.
  if (error != dos_file_not_found) return false;
  byte_file check_file;
  // The new file is not removed again: once the path is accepted, an empty log exists, even if
  // nothing is written to it later.
  if (byte_create(check_file, text.c_str()) != dos_ok) return false;
  error = byte_close(check_file);
  if (error != dos_ok) io_failure_stop(error);
  return true;
}

void ask_target_dir() { ask_while_empty(target_prompt, slot::target_dir); }

// Asks for both names on every call, whatever the slots hold, and stores the first before asking
// for the second. That the names must not be in use in the target directory is told to the
// operator in the prompt texts, not tested here.
void ask_dir_names() {
  short_string<255> work_name_input;
  short_string<255> spares_name_input;
  ask_name(work_name_lines, count_of(work_name_lines), work_name_input);
  console_write_line(work_name_inserting);
  config.slots[slot::work_dir_name].assign(work_name_input);

  ask_name(spares_name_lines, count_of(spares_name_lines), spares_name_input);
  console_write_line(spares_name_inserting);
  config.slots[slot::spares_dir_name].assign(spares_name_input);
}

void ask_destination_dir() { ask_while_empty(destination_prompt, slot::destination_dir); }
void ask_pkzip_path() { ask_while_empty(pkzip_prompt, slot::pkzip_path); }
void ask_scan_path() { ask_while_empty(scan_prompt, slot::scan_path); }
void ask_pkunzip_path() { ask_while_empty(pkunzip_prompt, slot::pkunzip_path); }
// From here on the prompts ask on every call, even when the slot is already filled.
void ask_arj_path() { ask_until_accepted(arj_prompt, slot::arj_path); }
void ask_pak_path() { ask_until_accepted(pak_prompt, slot::pak_path); }
void ask_lha_path() { ask_until_accepted(lha_prompt, slot::lha_path); }
void ask_comment_path() { ask_until_accepted(comment_prompt, slot::comment_path); }
void ask_log_path() { ask_until_accepted(log_prompt, slot::log_path); }
