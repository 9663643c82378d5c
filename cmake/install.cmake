# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of the same tree:
#   bin/                       dorvane, bbsad
#   libexec/bbsad-dorvane/     make_board (writes a board from its text)
#   share/man/man1/            dorvane.1, bbsad.1 (gzip-compressed)
#   share/doc/bbsad-dorvane/   README.md, docs/, examples/ (the sample board,
#                              its text, the service files, the intro's .ANS)
# The tests and the build-time tools stay in the build tree.
include(GNUInstallDirs)
set(PACKAGE_NAME bbsad-dorvane)
set(PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})
set(PACKAGE_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/${PACKAGE_NAME})

install(TARGETS dorvane bbsad RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS make_board RUNTIME DESTINATION ${PACKAGE_LIBEXEC_DIR})

# Manual pages, compressed as Debian keeps them (-n: no name or time stamp in
# the header, so the same page gives the same bytes).
find_program(GZIP gzip REQUIRED)
set(MAN_PAGES dorvane.1 bbsad.1)
set(COMPRESSED_MAN_PAGES)
foreach(page ${MAN_PAGES})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/man/${page} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND COMPRESSED_MAN_PAGES ${out})
endforeach()
set(PACKAGE_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${PACKAGE_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${PACKAGE_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the package's change log")
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED_MAN_PAGES} ${PACKAGE_CHANGELOG})
install(FILES ${COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md packaging/copyright ${PACKAGE_CHANGELOG} DESTINATION ${PACKAGE_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${PACKAGE_DOC_DIR}/docs)
install(DIRECTORY examples/ DESTINATION ${PACKAGE_DOC_DIR}/examples
        PATTERN CMakeLists.txt EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/gen/bbsad.ans DESTINATION ${PACKAGE_DOC_DIR}/examples)

# The sample board is written again at install time, so that its CONFIG.RA
# names the folder it is installed in as its user base path, whatever the
# prefix (cmake --install --prefix, or /usr in the package).
install(CODE "
  set(board \"\${CMAKE_INSTALL_PREFIX}/${PACKAGE_DOC_DIR}/examples/board\")
  execute_process(
    COMMAND \"$<TARGET_FILE:make_board>\" \"${CMAKE_SOURCE_DIR}/examples/board.txt\"
            \"\$ENV{DESTDIR}\${board}\" \"\${board}\"
    OUTPUT_QUIET
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"make_board could not write the sample board\")
  endif()
  message(STATUS \"Written: \$ENV{DESTDIR}\${board}\")
")

# The Debian package. Its dependencies are those of the programs' shared
# libraries, found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "bbsad-dorvane developers <bbsad-dorvane@lists.zequendar.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "callers-list door and advert intro for RemoteAccess boards")
# The extended description: CPack puts a blank before each line and a "."
# on each empty one, as the control file wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "dorvane is a door that a bulletin board system starts while a caller is on
line: it shows the last callers, the top callers and the whole user list
from the board's RemoteAccess files, in CP437 and ANSI, on the caller's
terminal and on the sysop's. It reaches the caller on a serial line, a
socket handed over by the board, standard input and output, or TCP.

bbsad is the board's advert intro: a colour text picture, an AdLib song
played through an emulated FM chip, and animated messages.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
