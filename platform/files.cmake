# Names, paths, drives, files, attributes, directory search and errors.
list(APPEND PLATFORM_SOURCES
  dos_error.cpp
  dos_name.cpp
  host_path_posix.cpp
  drives_posix.cpp
  file_attributes_posix.cpp
  text_file_posix.cpp
  byte_file_posix.cpp
  dir_search_posix.cpp
  unshown_files_posix.cpp
  upload_pin_posix.cpp
  run_state_posix.cpp
  held_uploads_posix.cpp
  reason_file_posix.cpp
)
