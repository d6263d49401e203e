# The process half of the platform layer: start, programs, environment,
# clock, console.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/start_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_arguments.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/program_arguments.cpp PROPERTIES
  COMPILE_DEFINITIONS VORKELT_VERSION="${PROJECT_VERSION}")
