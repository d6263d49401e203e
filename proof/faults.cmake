# Fault tests: the built screener with the real stand-ins and ClamAV, killed
# at many moments, on file systems that fill up, with files that vanish and
# outside programs that are missing, crash or hang.
if(VORKELT_TESTS)
  add_executable(faults_fake_program ${CMAKE_CURRENT_LIST_DIR}/faults_fake_program.cpp)
  set_target_properties(faults_fake_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-tools)
endif()
vorkelt_test(faults_test
  ${CMAKE_CURRENT_LIST_DIR}/faults_drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_kill_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_disk_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_tools_test.cpp
  ${CMAKE_SOURCE_DIR}/tools/standin/standin_test_support.cpp)
if(TARGET faults_test)
  target_link_libraries(faults_test PRIVATE vorkelt_testing)
  # vorkelt-command, vorkelt-standin and fake_tool are defined in other
  # folders; the names are resolved at generation.
  add_dependencies(faults_test vorkelt vorkelt-command vorkelt-standin fake_tool faults_fake_program)
endif()
