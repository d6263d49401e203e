// The target directory is the uploaders' own: what they put there beside
// their uploads, under names the screener itself uses, and the names they
// give their uploads in the destination. The built screener with the real
// stand-ins, interpreter and ClamAV, on a scratch drive: no published file
// is ever replaced, nothing is written through a planted name, no FIFO
// holds the run, and every upload is still there after the run.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proof/faults_drive.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

const char outside_text[] = "a file of the system, outside the area\n";

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// A clean zip of one program of its own.
upload clean_zip(const fault_drive& drive, const std::string& name, int n) {
  upload u;
  u.name = name;
  u.bytes = make_stored_zip({{"P" + std::to_string(n) + ".EXE", "MZ program " + std::to_string(n) + "\r\n"}});
  u.screened = recommented_bytes(drive, "ORACLE.ZIP", u.bytes);
  u.passes = true;
  return u;
}

bool is_upload(const std::string& now, const upload& u) { return now == u.bytes || now == u.screened; }

// What stands under a name, for "it was left as it was".
std::string what_stands(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return "a link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISFIFO(st.st_mode)) return "a fifo";
  if (S_ISDIR(st.st_mode)) return "a directory";
  return "a file of " + std::to_string(st.st_nlink) + " links: " + read_file(path);
}

enum planted_kind { a_link, a_dangling_link, a_fifo, a_hard_link, a_directory, a_file };
const char* const kind_names[] = {"a link", "a dangling link", "a fifo", "a hard link", "a directory", "a file"};

class area : public ::testing::Test {
 protected:
  fault_drive drive;
  std::string outside;  // beside the drive, on its file system

  void SetUp() override {
    drive = make_fault_drive("area");
    outside = drive.base + "/SYSTEM.TXT";
    write_file(outside, outside_text);
  }
  void TearDown() override {
    if (!HasFailure()) remove_fault_drive(drive);
  }

  void plant(const std::string& path, planted_kind kind) {
    int made = 0;
    switch (kind) {
      case a_link:
        made = symlink(outside.c_str(), path.c_str());
        break;
      case a_dangling_link:
        made = symlink((drive.base + "/NEW.TXT").c_str(), path.c_str());
        break;
      case a_fifo:
        made = mkfifo(path.c_str(), 0666);
        break;
      case a_hard_link:
        made = link(outside.c_str(), path.c_str());
        break;
      case a_directory:
        made = mkdir(path.c_str(), 0777);
        break;
      case a_file:
        write_file(path, "planted\n");
        break;
    }
    ASSERT_EQ(0, made) << path;
  }
  void expect_outside_untouched(const std::string& what) {
    EXPECT_EQ(outside_text, read_file(outside)) << what;
    EXPECT_FALSE(path_exists(drive.base + "/NEW.TXT")) << what;
  }
  std::string log() { return read_file(drive.bbs + "/VORKELT.LOG"); }
};

// FOO.ZIP, foo.zip and Foo.Zip: one name to the DOS side. Each is screened;
// the first published takes the name, the others wait, held, with a line.
TEST_F(area, case_twins_are_all_screened_and_the_first_published_takes_the_name) {
  std::vector<upload> twins = {clean_zip(drive, "FOO.ZIP", 1), clean_zip(drive, "foo.zip", 2),
                               clean_zip(drive, "Foo.Zip", 3)};
  place_uploads(drive, twins);
  run_outcome r = run_fault_screener(drive, "");
  ASSERT_FALSE(r.timed_out) << r.out;
  ASSERT_EQ(0, r.exit_code) << r.out;

  // The DOS side shows all three as FOO.ZIP; they are screened in the
  // order they were uploaded, so the first uploaded is the first published.
  std::vector<const upload*> order;
  for (size_t p = r.out.find("Proceeding to FOO.ZIP\n"); p != std::string::npos;
       p = r.out.find("Proceeding to FOO.ZIP\n", p + 1))
    if (order.size() < twins.size()) order.push_back(&twins[order.size()]);
  ASSERT_EQ(3u, order.size()) << "every twin is screened\n" << r.out;
  const upload& first = *order[0];
  EXPECT_EQ(std::vector<std::string>{first.name}, folder_entries(drive.files)) << r.out;
  EXPECT_EQ(fingerprint(first.screened), fingerprint(read_file(drive.files + "/" + first.name)));
  for (size_t i = 1; i < order.size(); ++i) {
    const upload& held = *order[i];
    // Still waiting, under its name or under the free one its way back
    // into the target directory gave it.
    int copies = 0;
    for (const std::string& entry : folder_entries(drive.upload))
      if (is_upload(read_file(drive.upload + "/" + entry), held)) ++copies;
    EXPECT_EQ(1, copies) << held.name << " is lost or damaged\n" << r.out;
  }
  // Each of the two held says so, under the name the DOS side shows.
  std::string line = "FOO.ZIP not moved: a file of that name (in any letter case) is already in C:\\FILES";
  EXPECT_EQ(2u, occurrences(r.out, "\n" + line + "\n")) << r.out;
  EXPECT_EQ(2u, occurrences(log(), "Warning!-file FOO.ZIP NOT MOVED -testing suppressed / archive error!\r\nHeld: " +
                                       line + "\r\n"))
      << log();
  EXPECT_FALSE(path_exists(drive.upload + "/" + first.name));
}

// Today's DOS move replaced a published file of the same name; a read-only
// one stopped the run with Runtime error 005 and left a hidden copy.
TEST_F(area, a_published_file_of_the_name_holds_the_archive_and_the_run_goes_on) {
  for (bool read_only : {false, true}) {
    TearDown();
    SetUp();
    std::vector<upload> uploads = {clean_zip(drive, "Z1.ZIP", 1), clean_zip(drive, "Z2.ZIP", 2)};
    place_uploads(drive, uploads);
    write_file(drive.files + "/Z1.ZIP", "published earlier, by another uploader\n");
    if (read_only) chmod((drive.files + "/Z1.ZIP").c_str(), 0444);
    run_outcome r = run_fault_screener(drive, "");
    ASSERT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Runtime error")) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("\nZ1.ZIP not moved: a file of that name (in any letter case) is already in C:\\FILES\n"))
        << r.out;
    EXPECT_EQ("published earlier, by another uploader\n", read_file(drive.files + "/Z1.ZIP"));
    EXPECT_TRUE(is_upload(read_file(drive.upload + "/Z1.ZIP"), uploads[0]));
    EXPECT_EQ(fingerprint(uploads[1].screened), fingerprint(read_file(drive.files + "/Z2.ZIP")));
    EXPECT_EQ((std::vector<std::string>{"Z1.ZIP", "Z2.ZIP"}), folder_entries(drive.files)) << "no hidden copy left";
  }
}

struct publish_context {
  std::string copy;       // the hidden copy, which must be under way
  std::string published;  // what appears in the destination meanwhile
  bool copy_under_way = false;
};

void publish_meanwhile(void* context) {
  auto* c = static_cast<publish_context*>(context);
  c->copy_under_way = c->copy.empty() || path_exists(c->copy);
  write_file(c->published, "published while the copy was made\n");
}

// The name checked before the copy can be taken before the final rename:
// the rename never replaces, the copy is removed, the upload waits.
TEST_F(area, a_file_published_while_the_copy_is_made_is_not_replaced) {
  std::string make = drive.base + "/make";
  mkdir(make.c_str(), 0755);
  std::string big(16u << 20, '\0');
  std::mt19937 random(1991);
  for (char& c : big) c = static_cast<char>(random());
  write_file(make + "/BIG.DAT", big);
  write_file(make + "/P1.EXE", "MZ program 1\r\n");
  make_with_tool(make, {"zip", "-q", "-0", "BIG.ZIP", "P1.EXE", "BIG.DAT"});
  upload u;
  u.name = "BIG.ZIP";
  u.bytes = read_file(make + "/BIG.ZIP");
  u.screened = recommented_bytes(drive, "BIG.ZIP", u.bytes);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "a hidden copy" : "an unnamed copy");
    remove_tree(drive.files);
    mkdir(drive.files.c_str(), 0755);
    place_uploads(drive, {u});
    if (hidden) drive.env.push_back("VORKELT_NO_UNNAMED_COPY=1");

    publish_context context{hidden ? drive.files + "/.BIG.ZIP" : "", drive.files + "/BIG.ZIP"};
    kill_point when;
    if (hidden)
      when.file = context.copy;
    else
      when.open_in = drive.files;
    when.min_size = 1 << 20;
    when.pause_only = true;
    run_outcome r = run_fault_screener(drive, "", when, 120, publish_meanwhile, &context);
    ASSERT_TRUE(r.triggered) << r.out;
    ASSERT_TRUE(context.copy_under_way) << "the pause missed the copy";
    ASSERT_EQ(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("\nBIG.ZIP not moved: a file of that name (in any letter case) is already in C:\\FILES\n"))
        << r.out;
    EXPECT_EQ(fingerprint("published while the copy was made\n"), fingerprint(read_file(drive.files + "/BIG.ZIP")));
    EXPECT_EQ(std::vector<std::string>{"BIG.ZIP"}, folder_entries(drive.files)) << "the copy is removed";
    EXPECT_TRUE(is_upload(read_file(drive.upload + "/BIG.ZIP"), u)) << "the upload is lost or damaged";
  }
}

// Names planted under those the screener uses in the target directory:
// its test report (which the test would write through a link, as root, or
// wait on as a FIFO), its work and spares directories (a link that would
// take the members and the cleaner's deletions elsewhere, an uploader's own
// folder, as an FTP client makes one). The screener's own live in its
// private folder under those names: what an uploader planted is never
// reached, stops nothing, and every upload is screened.
TEST_F(area, names_planted_under_the_screeners_own_are_never_reached) {
  struct {
    const char* name;
    planted_kind kind;
  } cases[] = {{"VICTIM.@@@", a_link},
               {"VICTIM.@@@", a_dangling_link},
               {"VICTIM.@@@", a_fifo},
               {"VICTIM.@@@", a_hard_link},
               {"VICTIM.@@@", a_directory},
               {"WORK", a_link},
               {"WORK", a_file},
               {"WORK", a_directory},
               {"SPARES", a_fifo},
               {"SPARES", a_link},
               {"SPARES", a_directory}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    std::vector<upload> uploads = {clean_zip(drive, "VICTIM.ZIP", 1), clean_zip(drive, "OTHER.ZIP", 2)};
    place_uploads(drive, uploads);
    std::string elsewhere = drive.base + "/ELSEWHERE";
    mkdir(elsewhere.c_str(), 0755);
    write_file(elsewhere + "/PRECIOUS.DAT", "precious\n");
    std::string name = drive.upload + "/" + c.name;
    if (c.kind == a_link && c.name[0] != 'V') {
      ASSERT_EQ(0, symlink(elsewhere.c_str(), name.c_str()));
    } else {
      plant(name, c.kind);
    }
    if (c.kind == a_directory) write_file(name + "/THEIRS.EXE", "an uploader's file\n");
    std::string before = what_stands(name);
    // Answers for a prompt that must not come.
    run_outcome r = run_fault_screener(drive, "n\nn\nn\n", kill_point(), 60);
    std::string what = std::string(c.name) + " as " + kind_names[c.kind];
    ASSERT_FALSE(r.timed_out) << what << "\n" << r.out;
    EXPECT_EQ(0, r.exit_code) << what << "\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Continue? (y/n)")) << what << "\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("not tested")) << what << "\n" << r.out;
    expect_outside_untouched(what);
    EXPECT_EQ(before, what_stands(name)) << what;
    if (c.kind == a_directory) {
      EXPECT_EQ("an uploader's file\n", read_file(name + "/THEIRS.EXE")) << what;
    }
    EXPECT_EQ((std::vector<std::string>{"PRECIOUS.DAT"}), folder_entries(elsewhere)) << what;
    for (size_t i = 0; i < uploads.size(); ++i)
      EXPECT_EQ(fingerprint(uploads[i].screened), fingerprint(read_file(drive.files + "/" + uploads[i].name))) << what;
    EXPECT_EQ(std::string::npos, log().find("outside the area")) << what;
  }
}

struct own_folder_context {
  std::string upload;
  std::string folder;  // the private folder found while the run stood still
  mode_t folder_mode = 0, work_mode = 0, spares_mode = 0;
  bool work_in_target = true;
};

void look_at_own_folder(void* context) {
  auto* c = static_cast<own_folder_context*>(context);
  for (const std::string& name : list_folder(c->upload))
    if (name.rfind(".vorkelt-", 0) == 0) c->folder = c->upload + "/" + name;
  struct stat st;
  if (stat(c->folder.c_str(), &st) == 0) c->folder_mode = st.st_mode & 07777;
  if (stat((c->folder + "/WORK").c_str(), &st) == 0) c->work_mode = st.st_mode & 07777;
  if (stat((c->folder + "/SPARES").c_str(), &st) == 0) c->spares_mode = st.st_mode & 07777;
  c->work_in_target =
      lstat((c->upload + "/WORK").c_str(), &st) == 0 || lstat((c->upload + "/SPARES").c_str(), &st) == 0;
}

TEST_F(area, the_work_and_spares_directories_are_the_screeners_alone) {
  place_uploads(drive, {clean_zip(drive, "Z1.ZIP", 1)});
  own_folder_context context;
  context.upload = drive.upload;
  kill_point when;
  when.line = "Proceeding to Z1.ZIP";
  when.occurrence = 1;
  when.pause_only = true;
  run_outcome r = run_fault_screener(drive, "", when, 120, look_at_own_folder, &context);
  ASSERT_TRUE(r.triggered) << r.out;
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ(0700u, context.folder_mode) << "the private folder " << context.folder;
  EXPECT_EQ(0700u, context.work_mode);
  EXPECT_EQ(0700u, context.spares_mode);
  EXPECT_FALSE(context.work_in_target) << "nothing of the screener's own under the uploaders' names";
}

// What an uploader that owns the target directory can do to the
// screener's things while an infected upload is screened: rename away what
// stands under the work directory's name, or the private folder itself,
// and put an empty folder of its own, or a link to a folder outside the
// area, in its place. SCAN still looks at the members, the cleaner deletes
// only them, and the infected upload is never published.
struct swap_context {
  std::string upload, elsewhere, away;
  bool own_folder = false;  // the private folder, else the work directory's name
  bool link = false;        // a link to elsewhere, else an empty folder of the uploader's
  bool done = false;
};

void swap_meanwhile(void* context) {
  auto* c = static_cast<swap_context*>(context);
  std::string name = c->upload + "/WORK";
  if (c->own_folder)
    for (const std::string& entry : list_folder(c->upload))
      if (entry.rfind(".vorkelt-", 0) == 0) name = c->upload + "/" + entry;
  if (rename(name.c_str(), c->away.c_str()) != 0 && !c->own_folder) {
    // Nothing of the screener's stands there: the uploader plants anyway.
  }
  if (c->link) {
    symlink(c->elsewhere.c_str(), name.c_str());
  } else {
    mkdir(name.c_str(), 0777);
    mkdir((name + "/WORK").c_str(), 0777);
  }
  c->done = true;
}

TEST_F(area, the_screeners_folders_swapped_during_the_scan_change_nothing_it_reads_or_deletes) {
  const std::string eicar = eicar_text();
  for (bool own_folder : {false, true})
    for (bool link : {false, true}) {
      TearDown();
      SetUp();
      upload bad;
      bad.name = "BAD.ZIP";
      bad.bytes = make_stored_zip({{"EVIL.EXE", eicar}});
      upload good = clean_zip(drive, "GOOD.ZIP", 1);
      place_uploads(drive, {bad, good});
      swap_context context;
      context.upload = drive.upload;
      context.elsewhere = drive.base + "/ELSEWHERE";
      context.away = drive.base + "/AWAY";
      context.own_folder = own_folder;
      context.link = link;
      mkdir(context.elsewhere.c_str(), 0755);
      write_file(context.elsewhere + "/PRECIOUS.DAT", "precious\n");
      write_file(context.elsewhere + "/PASSWD", "root:x:0:0\n");
      kill_point when;
      when.line = "SCAN database:";
      when.occurrence = 1;
      when.pause_only = true;
      run_outcome r = run_fault_screener(drive, "n\nn\nn\n", when, 120, swap_meanwhile, &context);
      std::string what = std::string(own_folder ? "the private folder" : "WORK") + " swapped for " +
                         (link ? "a link" : "an empty folder");
      ASSERT_TRUE(r.triggered) << what << "\n" << r.out;
      ASSERT_TRUE(context.done) << what;
      ASSERT_FALSE(r.timed_out) << what << "\n" << r.out;
      EXPECT_FALSE(path_exists(drive.files + "/BAD.ZIP")) << what << ": the infected upload was published\n" << r.out;
      EXPECT_NE(std::string::npos, read_file(drive.upload + "/BAD.ZIP").find(eicar)) << what << ": held, kept\n"
                                                                                     << r.out;
      EXPECT_EQ((std::vector<std::string>{"PASSWD", "PRECIOUS.DAT"}), folder_entries(context.elsewhere)) << what;
      EXPECT_EQ(std::string::npos, r.out.find("Continue? (y/n)")) << what << "\n" << r.out;
      EXPECT_EQ(fingerprint(good.screened), fingerprint(read_file(drive.files + "/GOOD.ZIP"))) << what << "\n" << r.out;
      remove_tree(context.away);
    }
}

// The log given by a relative path is opened in the target directory.
TEST_F(area, a_name_planted_under_a_relative_log_stops_the_run_naming_it) {
  for (planted_kind kind : {a_link, a_dangling_link, a_fifo, a_hard_link}) {
    TearDown();
    SetUp();
    drive.values[11] = "VORKELT.LOG";
    write_fault_configuration(drive);
    std::vector<upload> uploads = {clean_zip(drive, "Z1.ZIP", 1), clean_zip(drive, "Z2.ZIP", 2)};
    place_uploads(drive, uploads);
    std::string log_name = drive.upload + "/VORKELT.LOG";
    plant(log_name, kind);
    std::string before = what_stands(log_name);
    run_outcome r = run_fault_screener(drive, "", kill_point(), 60);
    const char* what = kind_names[kind];
    ASSERT_FALSE(r.timed_out) << what << "\n" << r.out;
    EXPECT_EQ(0, r.exit_code) << what << "\n" << r.out;
    const std::string line =
        "Warning!!-The log file VORKELT.LOG is a link, a FIFO or a device, not a plain file-halting!\n";
    EXPECT_EQ(1u, count_of(r.out, line)) << what << "\n" << r.out;
    EXPECT_EQ(r.out.size(), r.out.find(line) + line.size()) << what << ": the run went on\n" << r.out;
    expect_outside_untouched(what);
    EXPECT_EQ(before, what_stands(log_name)) << what;
    // The first archive was moved before its entry; the second waits.
    EXPECT_EQ(fingerprint(uploads[0].screened), fingerprint(read_file(drive.files + "/Z1.ZIP"))) << what;
    EXPECT_EQ(uploads[1].bytes, read_file(drive.upload + "/Z2.ZIP")) << what;
  }
}

}  // namespace
