list(APPEND SCREENER_SOURCES name_lists.cpp archive_batch.cpp log_entry.cpp archive_move.cpp
     work_cleaner.cpp operator_abort.cpp ${CMAKE_SOURCE_DIR}/platform/same_place_posix.cpp)
