# The hostile file area: names planted in the target directory and names
# that collide in the destination, against the built screener with the real
# stand-ins, interpreter and ClamAV.
vorkelt_test(area_test
  ${CMAKE_CURRENT_LIST_DIR}/area_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_drive.cpp
  ${CMAKE_SOURCE_DIR}/tools/standin/standin_test_support.cpp)
if(TARGET area_test)
  target_link_libraries(area_test PRIVATE vorkelt_testing)
  # vorkelt-command and vorkelt-standin are defined in other folders; the
  # names are resolved at generation.
  add_dependencies(area_test vorkelt vorkelt-command vorkelt-standin)
endif()
