# The archive formats the stand-ins check themselves: the LHA header walker
# and the ARC/PAK header walker with PAK's comment trailer.
add_library(vorkelt_standin_formats STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/lha_headers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pak_trailer.cpp)
target_include_directories(vorkelt_standin_formats PUBLIC ${CMAKE_SOURCE_DIR})

vorkelt_test(standin_formats_test
  ${CMAKE_CURRENT_SOURCE_DIR}/lha_headers_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pak_trailer_test.cpp)
if(TARGET standin_formats_test)
  target_link_libraries(standin_formats_test PRIVATE vorkelt_standin_formats vorkelt_testing)
endif()

# The LHA and PAK roles run as the built stand-in program, so their test
# needs it (and the real lhasa, nomarch and arc).
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/role_lha_pak_test.cpp)
  vorkelt_test(standin_lha_pak_test ${CMAKE_CURRENT_SOURCE_DIR}/role_lha_pak_test.cpp)
  if(TARGET standin_lha_pak_test)
    target_link_libraries(standin_lha_pak_test PRIVATE vorkelt_standin_formats vorkelt_testing)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/standin.cmake)
      add_dependencies(standin_lha_pak_test vorkelt-standin)
    endif()
  endif()
endif()
