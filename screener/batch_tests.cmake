# Unit tests call the operations in this process on a scratch drive; the run
# tests start the built screener with fake outside programs.
vorkelt_test(screener_batch_test
  ${CMAKE_CURRENT_LIST_DIR}/batch_test_drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_lists_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_entry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_move_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/work_cleaner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operator_abort_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_batch_test.cpp)
if(TARGET screener_batch_test)
  target_link_libraries(screener_batch_test PRIVATE vorkelt_screener vorkelt_testing)
endif()

if(VORKELT_TESTS)
  add_executable(fake_tool ${CMAKE_CURRENT_LIST_DIR}/fake_tool.cpp)
  set_target_properties(fake_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-tools)
endif()
vorkelt_test(screener_batch_run_test ${CMAKE_CURRENT_LIST_DIR}/archive_batch_run_test.cpp)
if(TARGET screener_batch_run_test)
  target_link_libraries(screener_batch_run_test PRIVATE vorkelt_testing)
  # vorkelt-command is defined later (tools/); the name is resolved at generation.
  add_dependencies(screener_batch_run_test fake_tool vorkelt vorkelt-command)
endif()
