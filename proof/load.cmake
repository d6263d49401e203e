# Load tests: the built screener with the real stand-ins and ClamAV over
# many archives, archives with thousands of members, and a large archive
# moved onto another file system.
vorkelt_test(load_test
  ${CMAKE_CURRENT_LIST_DIR}/load_drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_overflow_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_members_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_large_move_test.cpp
  ${CMAKE_SOURCE_DIR}/tools/standin/standin_test_support.cpp)
if(TARGET load_test)
  target_link_libraries(load_test PRIVATE vorkelt_testing)
  # vorkelt-command and vorkelt-standin are defined in tools/; the names are
  # resolved at generation.
  add_dependencies(load_test vorkelt vorkelt-command vorkelt-standin)
endif()

# The benchmark against a plain loop over the same tools; run by hand
# (cmake --build BUILD --target bench), never by ctest.
include(${CMAKE_CURRENT_LIST_DIR}/bench/bench.cmake OPTIONAL)
