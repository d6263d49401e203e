list(APPEND SCREENER_SOURCES read_configuration.cpp prepare_comment_files.cpp screener_run.cpp run_program.cpp log_note.cpp
  unseen_uploads.cpp scan_database_note.cpp)
