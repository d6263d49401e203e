if(VORKELT_TESTS)
  add_executable(platform_probe ${CMAKE_CURRENT_LIST_DIR}/platform_probe.cpp)
  target_link_libraries(platform_probe PRIVATE vorkelt_platform)
  set_target_properties(platform_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
vorkelt_test(platform_process_test
  ${CMAKE_CURRENT_LIST_DIR}/process_posix_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_posix_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment_posix_test.cpp)
if(TARGET platform_process_test)
  target_link_libraries(platform_process_test PRIVATE vorkelt_platform vorkelt_testing)
  target_compile_definitions(platform_process_test PRIVATE PLATFORM_PROBE="$<TARGET_FILE:platform_probe>")
  add_dependencies(platform_process_test platform_probe)
endif()
