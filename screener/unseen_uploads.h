// The uploads a run cannot see: archives in the target directory whose host
// names are not DOS 8.3 names. The search never shows them, so without a
// word they would wait unscreened for ever.
#ifndef VORKELT_SCREENER_UNSEEN_UPLOADS_H
#define VORKELT_SCREENER_UNSEEN_UPLOADS_H

// The line: unseen_one_lead and the name, or unseen_count_lead, the count,
// unseen_many_lead and the names; then, when not all fit, unseen_and_lead,
// the number left out and unseen_more_text. Names are quoted and escaped
// (unshown_files.h).
extern const char unseen_one_lead[];    // "Warning!-1 upload not screened, its name is not a DOS 8.3 name: "
extern const char unseen_count_lead[];  // "Warning!-"
extern const char unseen_many_lead[];   // " uploads not screened, their names are not DOS 8.3 names: "
extern const char unseen_and_lead[];    // ", and "
extern const char unseen_more_text[];   // " more"

// Writes one console line counting and naming the files in target_dir
// whose names are not 8.3 names and whose extension, compared without
// case, is one of the six archive types; writes nothing when there are
// none or the target directory cannot be read. Returns the count. For the
// end of a run; touches no file.
int report_unseen_uploads();

#endif
