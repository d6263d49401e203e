vorkelt_test(platform_files_test
  dos_error_test.cpp
  dos_name_test.cpp
  host_path_posix_test.cpp
  drives_posix_test.cpp
  file_attributes_posix_test.cpp
  text_file_posix_test.cpp
  byte_file_posix_test.cpp
  dir_search_posix_test.cpp
  unshown_files_posix_test.cpp
  upload_pin_posix_test.cpp
)
if(TARGET platform_files_test)
  target_link_libraries(platform_files_test PRIVATE vorkelt_platform vorkelt_testing)
endif()
