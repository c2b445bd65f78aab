# Run by `cmake --install` (see Install.cmake): writes the manual pages with the data and
# documents directories of the prefix they are installed to, which is known only now
# (`cmake --install build --prefix /opt/puntamov`). The pages name the Debian package's
# directories, /usr/share/puntamov and /usr/share/doc/puntamov; a prefix of /usr leaves
# them as they are.
#
# Set by Install.cmake before: PUNTAMOV_MAN_PAGES (the pages' sources), PUNTAMOV_DATADIR,
# PUNTAMOV_DOCDIR, PUNTAMOV_MANDIR (GNUInstallDirs' directories, relative to the prefix
# or absolute) and PUNTAMOV_MAN_STAGE (a directory of the build for the written pages).

foreach(dir DATADIR DOCDIR MANDIR)
  if(IS_ABSOLUTE "${PUNTAMOV_${dir}}")
    set(full_${dir} "${PUNTAMOV_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${PUNTAMOV_${dir}}")
  endif()
  # A minus in roff is written \- so that it stays a minus in a path.
  string(REPLACE "-" "\\-" roff_${dir} "${full_${dir}}")
endforeach()

file(MAKE_DIRECTORY "${PUNTAMOV_MAN_STAGE}")
foreach(page IN LISTS PUNTAMOV_MAN_PAGES)
  file(READ "${page}" text)
  # The documents first: their path holds /usr/share/ too.
  string(REPLACE "/usr/share/doc/puntamov" "${roff_DOCDIR}" text "${text}")
  string(REPLACE "/usr/share/puntamov" "${roff_DATADIR}/puntamov" text "${text}")
  get_filename_component(name "${page}" NAME)
  file(WRITE "${PUNTAMOV_MAN_STAGE}/${name}" "${text}")
  file(INSTALL DESTINATION "${full_MANDIR}/man1" TYPE FILE FILES "${PUNTAMOV_MAN_STAGE}/${name}")
endforeach()
