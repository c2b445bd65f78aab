# Installing puntamov:
#
#   cmake --install build --prefix /usr/local
#
# Installs the program, its manual page, the operator's guide and the licence (as
# `copyright`, where a Debian user looks for it) and the sample drive C. The catalogue
# tool, the planetarium link and their pages come along when the build has them. Included last by the top
# CMakeLists.txt, so that every target is known here. The Debian package is built by
# debian/rules, which runs this same install (tools/build-deb.sh).

include(GNUInstallDirs)

install(TARGETS puntamov RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(man_pages ${PROJECT_SOURCE_DIR}/man/puntamov.1)
if(TARGET puntamov-catalogue)
  install(TARGETS puntamov-catalogue RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND man_pages ${PROJECT_SOURCE_DIR}/man/puntamov-catalogue.1)
endif()
if(TARGET puntamov-link)
  install(TARGETS puntamov-link RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND man_pages ${PROJECT_SOURCE_DIR}/man/puntamov-link.1)
endif()
# The pages name the data and documents directories of the prefix given at install time.
install(CODE "set(PUNTAMOV_MAN_PAGES \"${man_pages}\")
set(PUNTAMOV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(PUNTAMOV_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
set(PUNTAMOV_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
set(PUNTAMOV_MAN_STAGE \"${PROJECT_BINARY_DIR}/installed-man\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallManPages.cmake)
# The operator's guide is the user's document; the README and the maintainer's guide
# are for the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guide's picture of the operator's page at night, beside it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/page-night.png DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/drive-c
        DESTINATION ${CMAKE_INSTALL_DATADIR}/puntamov)

# ---- the install test -------------------------------------------------------------------

if(PUNTAMOV_TESTS)
  add_test(NAME install
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(install PROPERTIES LABELS install TIMEOUT ${PUNTAMOV_TEST_TIMEOUT})
endif()
