# The fuzz targets' entry functions as a library, for libFuzzer (fuzz/,
# with -DVORKELT_FUZZ=ON and clang) and for the replay of their seeds and
# findings in the normal build; and the crafted-upload test of the whole
# screener.
set(FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(STANDIN_SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/standin)
if(TARGET vorkelt_standin_common AND TARGET vorkelt_standin_formats AND TARGET vorkelt_config)
  # The roles are compiled in again (without the stand-in's main), so the
  # argument parsers can be driven in-process.
  add_library(vorkelt_fuzz_targets STATIC EXCLUDE_FROM_ALL
    ${FUZZ_DIR}/fuzz_support.cpp
    ${FUZZ_DIR}/fuzz_target_table.cpp
    ${FUZZ_DIR}/config_reader_fuzz.cpp
    ${FUZZ_DIR}/text_lines_fuzz.cpp
    ${FUZZ_DIR}/log_append_fuzz.cpp
    ${FUZZ_DIR}/dos_names_fuzz.cpp
    ${FUZZ_DIR}/lha_headers_fuzz.cpp
    ${FUZZ_DIR}/arc_headers_fuzz.cpp
    ${FUZZ_DIR}/zip_directory_fuzz.cpp
    ${FUZZ_DIR}/arj_headers_fuzz.cpp
    ${FUZZ_DIR}/standin_arguments_fuzz.cpp
    ${FUZZ_DIR}/standin_settings_fuzz.cpp
    ${STANDIN_SOURCE_DIR}/role_zip.cpp
    ${STANDIN_SOURCE_DIR}/role_arj.cpp
    ${STANDIN_SOURCE_DIR}/role_scan.cpp
    ${STANDIN_SOURCE_DIR}/scan_database.cpp
    ${STANDIN_SOURCE_DIR}/role_lha.cpp
    ${STANDIN_SOURCE_DIR}/role_pak.cpp)
  target_include_directories(vorkelt_fuzz_targets PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vorkelt_fuzz_targets PUBLIC
    vorkelt_config vorkelt_standin_common vorkelt_standin_archives vorkelt_standin_formats vorkelt_platform)

  vorkelt_test(fuzz_replay_test ${FUZZ_DIR}/replay_test.cpp)
  if(TARGET fuzz_replay_test)
    target_link_libraries(fuzz_replay_test PRIVATE vorkelt_fuzz_targets vorkelt_testing)
    target_compile_definitions(fuzz_replay_test PRIVATE VORKELT_FUZZ_DIR="${FUZZ_DIR}")
  endif()
endif()

# The scratch drive of the load tests (proof/) and the stand-ins' archive
# writers are shared, not copied.
if(EXISTS ${CMAKE_SOURCE_DIR}/proof/load_drive.cpp)
  vorkelt_test(hostile_uploads_test
    ${FUZZ_DIR}/hostile_uploads_test.cpp
    ${CMAKE_SOURCE_DIR}/proof/load_drive.cpp
    ${STANDIN_SOURCE_DIR}/standin_test_support.cpp)
  if(TARGET hostile_uploads_test)
    target_link_libraries(hostile_uploads_test PRIVATE vorkelt_standin_formats vorkelt_testing)
    add_dependencies(hostile_uploads_test vorkelt vorkelt-standin vorkelt-command)
  endif()
endif()
