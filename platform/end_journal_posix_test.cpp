#include "platform/end_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/test_support.h"

using namespace test_support;

namespace {

class EndJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = make_scratch_dir("end-journal");
    file = scratch + "/FOO.ZIP";
    original = std::string(5000, 'a') + "OLD END WITH ITS COMMENT";
    write_file(file, original);
  }
  void TearDown() override { remove_tree(scratch); }
  // The folder's journal left spent, as an offer taken leaves it.
  void leave_spent_journal() {
    std::string error, taken;
    uint64_t at = 0, size = 0;
    ASSERT_TRUE(offer_end_rewrite(file, 0, "", error)) << error;
    ASSERT_TRUE(take_offered_end(file, at, size, taken));
  }

  std::string scratch, file, original;
};

// A writer killed after its journal was made and the new end written:
// whoever comes next puts the old end back, whatever the new end's length.
TEST_F(EndJournal, AKilledWriterIsUndoneByTheNextOne) {
  for (const std::string& new_end : {std::string("NEW"), std::string(70000, 'n'), std::string()}) {
    write_file(file, original);
    end_rewrite rewrite;
    std::string error;
    ASSERT_TRUE(begin_end_rewrite(file, 5000, new_end, rewrite, error)) << error;
    EXPECT_EQ(original.substr(0, 5000) + new_end, read_file(file));
    EXPECT_TRUE(end_journal_holds(file));
    close(rewrite.fd);  // killed here: no commit, no roll-back

    EXPECT_EQ(settle_restored, settle_end_journal(file, error)) << error;
    EXPECT_EQ(original, read_file(file));
    EXPECT_FALSE(end_journal_holds(file));
    EXPECT_EQ(settle_nothing, settle_end_journal(file, error));
  }
}

TEST_F(EndJournal, CommitKeepsTheNewEndAndRollBackTheOld) {
  end_rewrite rewrite;
  std::string error;
  ASSERT_TRUE(begin_end_rewrite(file, 5000, "NEW", rewrite, error)) << error;
  ASSERT_TRUE(commit_end_rewrite(rewrite, error)) << error;
  EXPECT_EQ(original.substr(0, 5000) + "NEW", read_file(file));
  EXPECT_FALSE(end_journal_holds(file));
  EXPECT_EQ(settle_nothing, settle_end_journal(file, error));

  write_file(file, original);
  ASSERT_TRUE(begin_end_rewrite(file, 5000, "NEW", rewrite, error)) << error;
  ASSERT_TRUE(roll_back_end_rewrite(rewrite, error)) << error;
  EXPECT_EQ(original, read_file(file));
  EXPECT_FALSE(end_journal_holds(file));
}

// A journal cut short (a kill while it was written) means the file was not
// touched yet: it is removed and the file left as it is, at every length.
TEST_F(EndJournal, AJournalCutShortLeavesTheFileAlone) {
  end_rewrite rewrite;
  std::string error;
  ASSERT_TRUE(begin_end_rewrite(file, 5000, "NEW", rewrite, error)) << error;
  std::string whole = read_file(end_journal_path(file));
  ASSERT_TRUE(roll_back_end_rewrite(rewrite, error)) << error;
  for (size_t cut : {size_t{0}, size_t{7}, size_t{31}, size_t{32}, whole.size() - 1}) {
    write_file(end_journal_path(file), whole.substr(0, cut));
    EXPECT_EQ(settle_nothing, settle_end_journal(file, error)) << cut;
    EXPECT_EQ(original, read_file(file)) << cut;
    EXPECT_FALSE(path_exists(end_journal_path(file))) << cut;
  }
  // A whole journal whose file was published and deleted meanwhile.
  write_file(end_journal_path(file), whole);
  unlink(file.c_str());
  EXPECT_EQ(settle_nothing, settle_end_journal(file, error));
  EXPECT_FALSE(end_journal_holds(file));
}

// The folder's one journal, prepared ahead, serves every file in turn: a
// spent one is written over and stays, a live one is settled only for the
// file it names and blocks a new rewrite until then, and only a spent one
// is discarded. Where none was prepared, a rewrite leaves none behind.
TEST_F(EndJournal, OneJournalAFolderServesEachFileInTurn) {
  std::string other = scratch + "/BAR.ZIP";
  std::string other_original = std::string(300, 'b') + "ITS OWN END";
  write_file(other, other_original);
  end_rewrite rewrite;
  std::string error;
  ASSERT_TRUE(begin_end_rewrite(file, 5000, "NEW", rewrite, error)) << error;
  ASSERT_TRUE(commit_end_rewrite(rewrite, error)) << error;
  EXPECT_FALSE(path_exists(end_journal_path(file))) << "none was prepared";

  write_file(file, original);
  leave_spent_journal();
  ASSERT_TRUE(begin_end_rewrite(file, 5000, "NEW", rewrite, error)) << error;
  ASSERT_TRUE(commit_end_rewrite(rewrite, error)) << error;
  EXPECT_TRUE(path_exists(end_journal_path(file))) << "a journal that was there is written over and stays";
  EXPECT_FALSE(end_journal_holds(file));
  ASSERT_TRUE(begin_end_rewrite(other, 300, "X", rewrite, error)) << error;
  close(rewrite.fd);  // killed here
  EXPECT_TRUE(end_journal_holds(other));
  EXPECT_FALSE(end_journal_holds(file));

  EXPECT_FALSE(begin_end_rewrite(file, 5000, "NEWER", rewrite, error));
  EXPECT_NE(std::string::npos, error.find("not yet settled")) << error;
  discard_end_journal(scratch);
  EXPECT_TRUE(end_journal_holds(other)) << "a live journal is never discarded";
  EXPECT_EQ(settle_nothing, settle_end_journal(file, error)) << error;
  EXPECT_EQ(original.substr(0, 5000) + "NEW", read_file(file));
  EXPECT_EQ(settle_restored, settle_end_journal(other, error)) << error;
  EXPECT_EQ(other_original, read_file(other));

  // A shorter journal over a longer one: its own fields say where it ends.
  write_file(file, original);
  ASSERT_TRUE(begin_end_rewrite(file, 5020, "", rewrite, error)) << error;
  close(rewrite.fd);
  EXPECT_EQ(settle_restored, settle_end_journal(file, error)) << error;
  EXPECT_EQ(original, read_file(file));
  discard_end_journal(scratch);
  EXPECT_FALSE(path_exists(end_journal_path(file)));
}

// An offered end leaves the file as it is: the folder's owner takes it
// once, whatever its length; one never taken is spent by the next settle,
// and an offer cut short (a torn journal) is no offer. Either way the next
// rewrite there may begin.
TEST_F(EndJournal, AnOfferChangesNothingUntilItIsTaken) {
  for (const std::string& new_end : {std::string("NEW"), std::string(70000, 'n'), std::string()}) {
    std::string error;
    ASSERT_TRUE(offer_end_rewrite(file, 5000, new_end, error)) << error;
    EXPECT_EQ(original, read_file(file));
    EXPECT_FALSE(end_journal_holds(file)) << "nothing to put back";
    uint64_t at = 0, size = 0;
    std::string taken;
    EXPECT_FALSE(take_offered_end(scratch + "/BAR.ZIP", at, size, taken)) << "another file's";
    ASSERT_TRUE(take_offered_end(file, at, size, taken));
    EXPECT_EQ(5000u, at);
    EXPECT_EQ(original.size(), size);
    EXPECT_EQ(new_end, taken);
    EXPECT_FALSE(take_offered_end(file, at, size, taken)) << "taken once";
  }
  std::string error;
  ASSERT_TRUE(offer_end_rewrite(file, 5000, "NEW", error)) << error;
  EXPECT_EQ(settle_nothing, settle_end_journal(file, error)) << error;
  EXPECT_EQ(original, read_file(file));
  uint64_t at = 0, size = 0;
  std::string taken;
  EXPECT_FALSE(take_offered_end(file, at, size, taken)) << "spent by the settle";

  ASSERT_TRUE(offer_end_rewrite(file, 5000, "NEW END", error)) << error;
  std::string journal = read_file(end_journal_path(file));
  write_file(end_journal_path(file), journal.substr(0, journal.size() - 3));
  EXPECT_FALSE(take_offered_end(file, at, size, taken));
  EXPECT_EQ(settle_nothing, settle_end_journal(file, error)) << error;
  EXPECT_EQ(original, read_file(file));
  end_rewrite rewrite;
  ASSERT_TRUE(begin_end_rewrite(file, 5000, "NEWER", rewrite, error)) << error;
  ASSERT_TRUE(commit_end_rewrite(rewrite, error)) << error;
  EXPECT_EQ(original.substr(0, 5000) + "NEWER", read_file(file));

  EXPECT_FALSE(offer_end_rewrite(file, original.size() + 100, "X", error));
  EXPECT_NE(std::string::npos, error.find("outside the file")) << error;
  discard_end_journal(scratch);
  EXPECT_FALSE(path_exists(end_journal_path(file))) << "spent, so it goes with the folder";
}

TEST_F(EndJournal, RefusesWhatIsNoPlainFileOrAnEndOutsideIt) {
  end_rewrite rewrite;
  std::string error;
  ASSERT_EQ(0, symlink(file.c_str(), (scratch + "/LINK.ZIP").c_str()));
  EXPECT_FALSE(begin_end_rewrite(scratch + "/LINK.ZIP", 0, "X", rewrite, error));
  EXPECT_FALSE(begin_end_rewrite(file, original.size() + 1, "X", rewrite, error));
  EXPECT_NE(std::string::npos, error.find("outside the file")) << error;
  EXPECT_FALSE(begin_end_rewrite(scratch + "/NONE.ZIP", 0, "X", rewrite, error));
  EXPECT_EQ(original, read_file(file));
  EXPECT_FALSE(path_exists(end_journal_path(file)));
  // Someone else's file under the journal's name is never written through,
  // nor one with a second name elsewhere.
  write_file(end_journal_path(file), "planted");
  EXPECT_FALSE(begin_end_rewrite(file, 5000, "NEW", rewrite, error));
  EXPECT_EQ(original, read_file(file));
  EXPECT_EQ("planted", read_file(end_journal_path(file)));
  unlink(end_journal_path(file).c_str());
  leave_spent_journal();
  ASSERT_TRUE(begin_end_rewrite(file, 5000, "NEW", rewrite, error)) << error;
  ASSERT_TRUE(commit_end_rewrite(rewrite, error)) << error;
  ASSERT_EQ(0, link(end_journal_path(file).c_str(), (scratch + "/ELSEWHERE").c_str()));
  EXPECT_FALSE(begin_end_rewrite(file, 5000, "NEWER", rewrite, error));
  EXPECT_EQ(original.substr(0, 5000) + "NEW", read_file(file));
}

}  // namespace
