# vorkelt-standin: the archiver and scanner stand-ins, one program under six
# names, placed in build/bin/tools and installed in a folder of its own.
set(STANDIN_DIR ${CMAKE_CURRENT_SOURCE_DIR})

add_library(vorkelt_standin_common STATIC
  ${STANDIN_DIR}/standin_common.cpp
  ${STANDIN_DIR}/upload_text.cpp
  ${STANDIN_DIR}/work_placement.cpp)
target_include_directories(vorkelt_standin_common PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vorkelt_standin_common PUBLIC vorkelt_platform)
# The zip directory and ARJ header readers (with arj's own listing and the
# zip role's parts) need only the common services, so the tests can read
# archives back with them.
add_library(vorkelt_standin_archives STATIC ${STANDIN_DIR}/zip_directory.cpp ${STANDIN_DIR}/arj_headers.cpp
  ${STANDIN_DIR}/arj_listing.cpp
  ${STANDIN_DIR}/zip_selection.cpp ${STANDIN_DIR}/zip_stream_list.cpp ${STANDIN_DIR}/zip_test_report.cpp)
target_include_directories(vorkelt_standin_archives PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vorkelt_standin_archives PUBLIC vorkelt_standin_common)

set(STANDIN_ROLE_SOURCES
  ${STANDIN_DIR}/standin_main.cpp
  ${STANDIN_DIR}/role_zip.cpp
  ${STANDIN_DIR}/role_arj.cpp
  ${STANDIN_DIR}/role_scan.cpp
  ${STANDIN_DIR}/scan_database.cpp)
# The LHA and PAK roles live in their own sources; a tree without them
# still builds, with roles that refuse to work.
foreach(role lha pak)
  if(EXISTS ${STANDIN_DIR}/role_${role}.cpp)
    list(APPEND STANDIN_ROLE_SOURCES ${STANDIN_DIR}/role_${role}.cpp)
  else()
    list(APPEND STANDIN_ROLE_SOURCES ${STANDIN_DIR}/standin_stub_${role}.cpp)
  endif()
endforeach()

add_executable(vorkelt-standin ${STANDIN_ROLE_SOURCES})
target_link_libraries(vorkelt-standin PRIVATE vorkelt_standin_common vorkelt_standin_archives)
if(TARGET vorkelt_standin_formats)
  target_link_libraries(vorkelt-standin PRIVATE vorkelt_standin_formats)
endif()
set_target_properties(vorkelt-standin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORKELT_TOOLS_OUTPUT_DIRECTORY})
# Started four times for every archive: without the shared C++ runtime to
# load, each start costs about a millisecond less. (Sanitizer builds keep it.)
if(NOT VORKELT_SANITIZE)
  target_link_options(vorkelt-standin PRIVATE -static)
endif()

set(STANDIN_NAMES pkunzip.exe pkzip.exe lha.exe pak.exe arj.exe scan.exe)
foreach(name ${STANDIN_NAMES})
  add_custom_command(TARGET vorkelt-standin POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vorkelt-standin> ${VORKELT_TOOLS_OUTPUT_DIRECTORY}/${name}
    VERBATIM)
endforeach()
# Installed once, with the six names as links to it (packaging/package.cmake).

# Tests: the roles run as the built program against real archives and the
# real tools; the common services are tested directly.
vorkelt_test(standin_common_test ${STANDIN_DIR}/standin_common_test.cpp
  ${STANDIN_DIR}/upload_text_test.cpp ${STANDIN_DIR}/work_placement_test.cpp)
if(TARGET standin_common_test)
  target_link_libraries(standin_common_test PRIVATE vorkelt_standin_common)
endif()
foreach(suite zip arj scan)
  vorkelt_test(standin_${suite}_test ${STANDIN_DIR}/role_${suite}_test.cpp ${STANDIN_DIR}/standin_test_support.cpp)
  if(TARGET standin_${suite}_test)
    target_link_libraries(standin_${suite}_test PRIVATE vorkelt_standin_archives vorkelt_testing)
    add_dependencies(standin_${suite}_test vorkelt-standin standin_fake_tool)
  endif()
endforeach()
# A fake tool that hangs, for the time limit.
if(VORKELT_TESTS)
  add_executable(standin_fake_tool ${STANDIN_DIR}/standin_fake_tool.cpp)
  set_target_properties(standin_fake_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
