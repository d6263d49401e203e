# The archive formats the stand-ins check themselves: the LHA header walker
# and the ARC/PAK header walker with PAK's comment trailer.
add_library(vorkelt_standin_formats STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/lha_headers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pak_trailer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pak_nomarch.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lha_listing.cpp)
target_include_directories(vorkelt_standin_formats PUBLIC ${CMAKE_SOURCE_DIR})
# The transfer-padding rule and the escaping of uploader text.
target_link_libraries(vorkelt_standin_formats PUBLIC vorkelt_standin_common)

vorkelt_test(standin_formats_test
  ${CMAKE_CURRENT_SOURCE_DIR}/lha_headers_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pak_trailer_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pak_nomarch_test.cpp)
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

# The PAK role against hostile uploads, SCAN included (the real clamscan
# with an EICAR-only database).
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/role_pak_test.cpp)
  vorkelt_test(standin_pak_test ${CMAKE_CURRENT_SOURCE_DIR}/role_pak_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/standin_test_support.cpp)
  if(TARGET standin_pak_test)
    target_link_libraries(standin_pak_test PRIVATE vorkelt_standin_formats vorkelt_testing)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/standin.cmake)
      add_dependencies(standin_pak_test vorkelt-standin)
    endif()
  endif()
endif()

# The LHA role against hostile uploads: the built stand-in, the real lhasa
# and bsdtar.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/role_lha_test.cpp)
  vorkelt_test(standin_lha_test ${CMAKE_CURRENT_SOURCE_DIR}/role_lha_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/standin_test_support.cpp)
  if(TARGET standin_lha_test)
    target_link_libraries(standin_lha_test PRIVATE vorkelt_standin_formats vorkelt_testing)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/standin.cmake)
      add_dependencies(standin_lha_test vorkelt-standin)
    endif()
  endif()
endif()
