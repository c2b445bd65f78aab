# Installing puntamov and packaging it as a .deb.
#
#   cmake --install build --prefix /usr/local
#   cpack -G DEB --config build/CPackConfig.cmake   (or `cpack -G DEB` in build/)
#
# Installs the program, its manual page, the README and the licence (as `copyright`,
# where a Debian user looks for it) and the sample drive C. The catalogue tool and its
# page come along when the build has that tool. Included last by the top CMakeLists.txt,
# so that every target is known here.

include(GNUInstallDirs)

install(TARGETS puntamov RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/puntamov.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET puntamov-catalogue)
  install(TARGETS puntamov-catalogue RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/puntamov-catalogue.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/drive-c
        DESTINATION ${CMAKE_INSTALL_DATADIR}/puntamov)

# ---- the .deb ---------------------------------------------------------------------------

set(PUNTAMOV_PACKAGE_MAINTAINER "The puntamov developers <puntamov@example.org>"
    CACHE STRING "Maintainer field of the .deb (\"Name <address>\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME puntamov)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the puntamov developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pointing calculator for an amateur telescope")
set(CPACK_PACKAGE_DESCRIPTION
    "puntamov tells the operator of an amateur telescope how to move it: from the\n"
    "position of the previous run to a new target, typed by hand or picked from a\n"
    "star catalogue, it prints the direction, the size of the move and the number of\n"
    "stepper-motor steps for right ascension and declination. It runs in any\n"
    "terminal of 80x25 or more, on a PC text screen in code page 437.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PUNTAMOV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # puntamov_0.1.0-1_amd64.deb
# The run-time Depends come from the binaries' own needs (dpkg-shlibdeps), not a list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Manual pages in a .deb are compressed; the plain install keeps them as written.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/compress_man_pages.cmake)

# `cpack --config CPackSourceConfig.cmake` (the package_source target): the tracked tree
# only, without build directories or the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git$" "/\\\\.git/" "/\\\\.cache/" "/build[^/]*/"
                               "/compile_commands\\\\.json$")

include(CPack)

# ---- the install test -------------------------------------------------------------------

if(PUNTAMOV_TESTS)
  add_test(NAME install
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(install PROPERTIES LABELS install TIMEOUT 120)
endif()
