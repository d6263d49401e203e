#include "screener/screener_run.h"

#include "platform/byte_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/text_file.h"
#include "screener/archive_batch.h"
#include "screener/prepare_comment_files.h"
#include "screener/read_configuration.h"
#include "screener/screener_state.h"

const char screener_title[] = "                 vorkelt archive screener 1.0";
const char arj_response_name[] = "ARJRSP.&&&";
const char pak_response_name[] = "PAKRSP.&&&";

namespace {

text_file arj_response;
text_file pak_response;
short_string<255> response_line;
short_string<255> batch_mask;

void check(int error, int line) {
  if (error != dos_ok) io_failure_stop_at(error, __FILE__, line);
}

void make_response_line(char lead, const char* comment_name) {
  // start_dir goes in unchanged: at a root its "\" and ours make two.
  response_line.clear();
  response_line.append_char(lead);
  response_line.append(start_dir);
  response_line.append("\\");
  response_line.append(comment_name);
}

void run_batch_unless(bool skipped, const char* mask) {
  if (skipped) return;
  batch_mask.assign(mask);
  run_archive_batch(batch_mask);
}

}  // namespace

void write_response_files() {
  arj_response = text_file{};
  pak_response = text_file{};
  check(text_create(arj_response, arj_response_name), __LINE__);
  check(text_create(pak_response, pak_response_name), __LINE__);
  make_response_line('!', arj_comment_name);
  check(text_write_line(arj_response, response_line), __LINE__);
  make_response_line('@', main_comment_name);
  check(text_write_line(pak_response, response_line), __LINE__);
  check(text_close(arj_response), __LINE__);
  check(text_close(pak_response), __LINE__);
}

void run_screener() {
  console_start();
  console_write_line(screener_title);
  console_write_line("");

  get_current_dir(current_drive(), start_dir);

  read_configuration();
  make_target_tail();

  write_response_files();

  run_batch_unless(skip_zip, "*.zip");
  run_batch_unless(skip_lzh, "*.lzh");
  run_batch_unless(skip_arc, "*.arc");
  run_batch_unless(skip_pak, "*.pak");
  run_batch_unless(skip_arj, "*.arj");
  run_batch_unless(skip_sdn, "*.sdn");

  check(delete_file(main_comment_name), __LINE__);
  check(delete_file(arj_comment_name), __LINE__);
  check(delete_file(arj_response_name), __LINE__);
  check(delete_file(pak_response_name), __LINE__);

  end_process(0);
}
