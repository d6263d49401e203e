if(VORKELT_TESTS)
  add_executable(run_probe ${CMAKE_CURRENT_SOURCE_DIR}/run_probe.cpp)
  target_link_libraries(run_probe PRIVATE vorkelt_screener)
  set_target_properties(run_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-tools)
endif()
vorkelt_test(screener_run_test
  ${CMAKE_CURRENT_SOURCE_DIR}/run_test_drive.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/read_configuration_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/prepare_comment_files_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/run_program_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screener_run_test.cpp)
if(TARGET screener_run_test)
  target_link_libraries(screener_run_test PRIVATE vorkelt_screener vorkelt_testing)
  # The whole-run and child-process tests need the programs built first.
  add_dependencies(screener_run_test run_probe)
  foreach(program vorkelt vorkelt-command)
    if(TARGET ${program})
      add_dependencies(screener_run_test ${program})
    endif()
  endforeach()
endif()

# Unattended operation: the run's lines about itself (unseen uploads, the
# SCAN database), called in this process with the real stand-in and command
# interpreter, and console input met by the built screener.
vorkelt_test(screener_unattended_test
  ${CMAKE_CURRENT_SOURCE_DIR}/batch_test_drive.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/run_notes_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/console_input_run_test.cpp)
if(TARGET screener_unattended_test)
  target_link_libraries(screener_unattended_test PRIVATE vorkelt_screener vorkelt_testing)
  add_dependencies(screener_unattended_test vorkelt vorkelt-command vorkelt-standin)
endif()
