// Rewriting the end of a file in place, safe against a kill at any moment.
//
// A zip's or a PAK's comment sits at the archive's end, so a new comment
// needs only the end rewritten, not a copy of the whole upload. In place
// is not safe by itself: a kill halfway leaves neither end. So before the
// first byte changes, the old end (from the offset to the end of the file)
// is copied into a journal beside the file and made durable; then the new
// end is written and the file cut to its new length, and only when the
// writer has found the new end sound is it flushed and the journal marked
// spent.
// Whoever finds a live journal (the writer on a failure, the screener after
// the program that wrote, the next run's recovery) puts the old end back:
// the file is then byte for byte what it was. A folder has one journal,
// naming its file, written over by the next rewrite there; where there is
// none a rewrite makes its own, its name made durable, and removes it when
// it ends.
#ifndef VORKELT_PLATFORM_END_JOURNAL_H
#define VORKELT_PLATFORM_END_JOURNAL_H

#include <cstdint>
#include <string>

// The journal of host_path's folder: a hidden name beside it.
std::string end_journal_path(const std::string& host_path);

// True when a live journal for host_path lies beside it: a rewrite of it
// begun and neither committed nor undone.
bool end_journal_holds(const std::string& host_path);

// An end rewrite in progress: the file open for writing, its journal made.
struct end_rewrite {
  int fd = -1;
  std::string host_path;
  std::string journal_path;
  bool journal_made = false;  // by this rewrite: it goes when the rewrite ends
};

// Journals the end of host_path from offset on, then writes new_end there
// and cuts the file after it (not flushed yet: commit it). False
// with error naming the file and the cause; the file is then unchanged and
// no journal is left. The file is opened without following a link and must
// be a regular file.
bool begin_end_rewrite(const std::string& host_path, uint64_t offset, const std::string& new_end, end_rewrite& rewrite,
                       std::string& error);

// The new end was found sound: it is flushed and the journal spent. False
// when either fails (the old end is then put back, or the next settle puts
// it back).
bool commit_end_rewrite(end_rewrite& rewrite, std::string& error);

// Puts the old end back from the journal, flushed, and marks it spent.
bool roll_back_end_rewrite(end_rewrite& rewrite, std::string& error);

enum settle_outcome {
  settle_nothing = 0,  // no journal: the file is as its last writer left it
  settle_restored,     // a journal was found and the old end put back
  settle_failed,       // a journal is there but could not be applied: error
};

// For whoever finds a file after its writer: applies a live journal of
// host_path (a writer killed halfway) and marks it spent; an offer not taken
// is spent. A journal that was never completed means the file was not
// touched yet; it is removed.
settle_outcome settle_end_journal(const std::string& host_path, std::string& error);

// begin_end_rewrite and commit_end_rewrite in one: the new end written in
// place, durable, behind its journal. False with error naming the file and
// the cause; the file is then as it was, or its journal puts it back.
bool rewrite_end(const std::string& host_path, uint64_t offset, const std::string& new_end, std::string& error);

// What a re-comment does with the new end it found sound: offered, for the
// screener's pinned upload (offer_end_rewrite), else rewritten in place.
bool replace_end(const std::string& host_path, uint64_t offset, const std::string& new_end, std::string& error);

// For a file the screener has pinned, whose end is better not rewritten at
// all: the new end is left in the folder's journal under a mark of its own
// (an offer), the file untouched and nothing flushed. The screener takes it
// (take_offered_end) and publishes a copy that ends with it, and writes it
// into the file only when the file is kept. An offer never taken changes
// nothing: whoever settles the folder spends it. False with error naming
// the file and the cause.
bool offer_end_rewrite(const std::string& host_path, uint64_t offset, const std::string& new_end, std::string& error);

// Takes host_path's offer out of its journal, which is then spent: true
// with the offset, the file's size when the offer was made, and the new
// end; false when there is none for it.
bool take_offered_end(const std::string& host_path, uint64_t& offset, uint64_t& old_size, std::string& new_end);

// Removes folder_host's journal when it is spent, so the folder can go; a
// live one stays for whoever settles it.
void discard_end_journal(const std::string& folder_host);

#endif
