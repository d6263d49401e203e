// The two comment files made once per run from the operator's comment file.
#ifndef VORKELT_SCREENER_PREPARE_COMMENT_FILES_H
#define VORKELT_SCREENER_PREPARE_COMMENT_FILES_H

extern const char arj_comment_name[];   // "ARJCMT.$$$": at most 16 lines
extern const char main_comment_name[];  // "MAINCMNT.$$$": every line
extern const char comment_missing_message[];

// Reads the file named by comment_path (empty: standard input) and writes
// both files into the current directory. A comment file that cannot be
// opened is an orderly stop; any other failure an I/O failure stop.
void prepare_comment_files();

#endif
