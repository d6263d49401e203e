# The Debian package: `cmake --build BUILD --target package` writes
# vorkelt_<version>_<arch>.deb into BUILD. It installs under /usr whatever
# CMAKE_INSTALL_PREFIX says; nothing in the programs depends on the prefix
# (vorkelt-check finds the stand-ins relative to itself). Build it without
# VORKELT_SANITIZE, or the package depends on the sanitizer runtimes.

# The manual pages, compressed the way Debian keeps them.
find_program(VORKELT_GZIP gzip)
set(vorkelt_man_pages vorkelt.1 vorkelt-setup.1 vorkelt-check.1 vorkelt-command.1)
set(vorkelt_man_outputs)
foreach(page ${vorkelt_man_pages})
  set(source ${CMAKE_SOURCE_DIR}/man/${page})
  if(VORKELT_GZIP)
    set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/man/${page}
      COMMAND ${VORKELT_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}
      DEPENDS ${source}
      VERBATIM)
  else()
    set(output ${source})
  endif()
  list(APPEND vorkelt_man_outputs ${output})
endforeach()
add_custom_target(vorkelt_man_pages ALL DEPENDS ${vorkelt_man_outputs})
install(FILES ${vorkelt_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The stand-ins: one program in a folder of its own, and the six names the
# setup program searches for as links to it.
set(vorkelt_standin_names pkunzip.exe pkzip.exe lha.exe pak.exe arj.exe scan.exe)
set(vorkelt_standin_dir ${CMAKE_INSTALL_LIBEXECDIR}/vorkelt/tools)
install(PROGRAMS $<TARGET_FILE:vorkelt-standin> DESTINATION ${vorkelt_standin_dir})
foreach(name ${vorkelt_standin_names})
  install(CODE "file(CREATE_LINK vorkelt-standin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${vorkelt_standin_dir}/${name}\" SYMBOLIC)")
endforeach()

# What an operator reads first, in /usr/share/doc/vorkelt: the README, the
# changelog and copyright as Debian keeps them, an example comment file
# (the one the setup program's comment prompt offers) and an example
# crontab.
set(vorkelt_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorkelt)
set(vorkelt_changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
if(VORKELT_GZIP)
  set(vorkelt_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${vorkelt_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMAND ${VORKELT_GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(vorkelt_changelog ALL DEPENDS ${vorkelt_changelog})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${vorkelt_changelog} ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${vorkelt_doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/examples/DUMMY.CMT ${CMAKE_SOURCE_DIR}/packaging/examples/COMMENT.TXT
              ${CMAKE_SOURCE_DIR}/packaging/examples/vorkelt.crontab
        DESTINATION ${vorkelt_doc_dir}/examples)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vorkelt")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "vorkelt")
set(CPACK_PACKAGE_CONTACT "vorkelt maintainers <maintainers@vorkelt.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vorkelt maintainers <maintainers@vorkelt.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "screens uploaded archives before they are published in a file area")
# CPack puts the summary in front and indents the lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"vorkelt takes every waiting .zip, .lzh, .arc, .pak, .arj and .sdn archive in
a target directory, extracts its executable members, has a virus scanner
(ClamAV) look at them, has the archive's own archiver test it, replaces its
comment, moves it to a destination directory when it passed, and appends a
report to a log. It keeps the rules of its MS-DOS origins: drive letters
are mapped onto host directories, and small stand-in programs drive the
Linux archivers.

The package holds the screener (vorkelt), the setup program
(vorkelt-setup), the self-check (vorkelt-check), the command interpreter
the screener runs its tests through (vorkelt-command) and the archiver and
scanner stand-ins.")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip, zip, lhasa, arj, nomarch, clamav")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "clamav-daemon, arc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
include(CPack)

# Every program of the package answers --help and --version, and refuses
# arguments where it takes none, as built.
vorkelt_test(package_arguments_test
  SOURCES ${CMAKE_SOURCE_DIR}/packaging/program_arguments_test.cpp
  LIBS vorkelt_testing
  DEFINES VORKELT_VERSION="${PROJECT_VERSION}"
  DEPENDS vorkelt vorkelt-setup vorkelt-check vorkelt-command vorkelt-standin)
