set(SETUP_DIR ${CMAKE_CURRENT_SOURCE_DIR})
add_library(vorkelt_setup_lib STATIC
  ${SETUP_DIR}/setup_state.cpp
  ${SETUP_DIR}/tool_discovery.cpp
  ${SETUP_DIR}/config_prompts.cpp
  ${SETUP_DIR}/setup_run.cpp)
target_link_libraries(vorkelt_setup_lib PUBLIC vorkelt_config vorkelt_platform)

add_executable(vorkelt-setup ${SETUP_DIR}/main.cpp)
target_link_libraries(vorkelt-setup PRIVATE vorkelt_setup_lib)
install(TARGETS vorkelt-setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

vorkelt_test(setup_test
  ${SETUP_DIR}/tool_discovery_test.cpp
  ${SETUP_DIR}/config_prompts_test.cpp
  ${SETUP_DIR}/setup_run_test.cpp
  ${SETUP_DIR}/setup_test_drive.cpp)
if(TARGET setup_test)
  target_link_libraries(setup_test PRIVATE vorkelt_setup_lib vorkelt_testing)
  # The whole runs drive the built program through a pseudo-terminal.
  add_dependencies(setup_test vorkelt-setup)
endif()
