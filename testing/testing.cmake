add_library(vorkelt_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp)
target_include_directories(vorkelt_testing PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vorkelt_testing PUBLIC util)
vorkelt_test(testing_support_test ${CMAKE_CURRENT_LIST_DIR}/test_support_test.cpp)
if(TARGET testing_support_test)
  target_link_libraries(testing_support_test PRIVATE vorkelt_testing)
endif()
# Where the tests find the programs and the source tree when ctest's
# environment does not say.
target_compile_definitions(vorkelt_testing PRIVATE
  VORKELT_DEFAULT_BIN="${CMAKE_BINARY_DIR}/bin" VORKELT_DEFAULT_SOURCE="${CMAKE_SOURCE_DIR}")
