# What `cmake --install` puts under the prefix, in three components, and the
# three Debian packages CPack makes of them.
#   dorvane, the door:
#     bin/dorvane
#     libexec/dorvane/make_board          writes a board from its text
#     lib/systemd/system/                 dorvane-telnet.socket, dorvane-telnet@.service
#     lib/sysusers.d/dorvane.conf         the user bbs the service runs as
#     share/dorvane/examples/             the sample board (board/) and its text (board.txt)
#     share/dorvane/serving/inetd.conf    the inetd line
#     share/dorvane/serving/logrotate.conf  the rotation of a session log
#     share/dorvane/serving/sshd-dorvane.conf  the sshd drop-in for callers by SSH
#     libexec/dorvane/ssh-login           the SSH callers' login shell: the door
#     share/man/man1/dorvane.1.gz
#     share/lintian/overrides/dorvane     why board.txt lies beside the board
#     share/doc/dorvane/                  README.md, docs/, copyright, changelog.gz
#   bbsad, the intro:
#     bin/bbsad
#     share/bbsad/bbsad.ans               the intro's picture for a board's callers
#     share/man/man1/bbsad.1.gz
#     share/doc/bbsad/                    README.md, copyright, changelog.gz
#   dorvane-web, the web page for callers:
#     share/dorvane-web/page/             index.html, board.js, board.css, xterm.js, xterm.css,
#                                         DejaVuSansMono.ttf (-> the fonts-dejavu-core font),
#                                         settings.json (-> etc/dorvane-web/settings.json)
#     etc/dorvane-web/settings.json       the board's name on the page (/etc in the package)
#     lib/systemd/system/                 dorvane-web.socket, dorvane-web.service,
#                                         dorvane-web-door.socket, dorvane-web-door@.service
#     share/doc/dorvane-web/              README.md, serving.md, copyright, changelog.gz
# What a program or a recipe needs at run time lies outside share/doc, which
# minimal systems leave out. The tests and the build-time tools stay in the
# build tree.
include(GNUInstallDirs)
set(DOOR_DATA_DIR ${CMAKE_INSTALL_DATAROOTDIR}/dorvane)
set(DOOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/dorvane)
set(INTRO_DATA_DIR ${CMAKE_INSTALL_DATAROOTDIR}/bbsad)
set(INTRO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/bbsad)
set(WEB_DATA_DIR ${CMAKE_INSTALL_DATAROOTDIR}/dorvane-web)
set(WEB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/dorvane-web)
# Where systemd looks under /usr and /usr/local alike.
set(UNIT_DIR lib/systemd/system)
set(SYSUSERS_DIR lib/sysusers.d)

install(TARGETS dorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dorvane)
install(TARGETS make_board RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/dorvane
        COMPONENT dorvane)
install(TARGETS bbsad RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bbsad)
# Stripped for the package (CPACK_STRIP_FILES), the programs also lose the
# compiler's .comment and .note sections, as Debian's own packages do.
find_program(OBJCOPY objcopy REQUIRED)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${CMAKE_INSTALL_BINDIR}/dorvane ${CMAKE_INSTALL_BINDIR}/bbsad
                    ${CMAKE_INSTALL_LIBEXECDIR}/dorvane/make_board)
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\")
      if(EXISTS \"\${file}\")
        execute_process(COMMAND \"${OBJCOPY}\" --remove-section=.comment --remove-section=.note
                                \"\${file}\" RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
          message(FATAL_ERROR \"objcopy could not strip \${file}\")
        endif()
      endif()
    endforeach()
  endif()
" ALL_COMPONENTS)

# Manual pages, compressed as Debian keeps them (-n: no name or time stamp in
# the header, so the same page gives the same bytes).
find_program(GZIP gzip REQUIRED)
set(COMPRESSED_MAN_PAGES)
foreach(page dorvane bbsad)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1
    COMMENT "Compressing the manual page ${page}.1")
  list(APPEND COMPRESSED_MAN_PAGES ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${page})
endforeach()
set(PACKAGE_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${PACKAGE_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${PACKAGE_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the packages' change log")
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED_MAN_PAGES} ${PACKAGE_CHANGELOG})

# Each package's own documentation: the README, the licence and the change
# log; the door's also has docs/.
install(FILES README.md packaging/copyright ${PACKAGE_CHANGELOG} DESTINATION ${DOOR_DOC_DIR}
        COMPONENT dorvane)
install(DIRECTORY docs/ DESTINATION ${DOOR_DOC_DIR}/docs COMPONENT dorvane)
install(FILES README.md packaging/copyright ${PACKAGE_CHANGELOG} DESTINATION ${INTRO_DOC_DIR}
        COMPONENT bbsad)
install(FILES README.md docs/serving.md ${PACKAGE_CHANGELOG} DESTINATION ${WEB_DOC_DIR}
        COMPONENT dorvane-web)
install(FILES packaging/dorvane-web/copyright DESTINATION ${WEB_DOC_DIR} COMPONENT dorvane-web)

install(FILES ${CMAKE_BINARY_DIR}/gen/bbsad.ans DESTINATION ${INTRO_DATA_DIR} COMPONENT bbsad)
install(FILES examples/board.txt DESTINATION ${DOOR_DATA_DIR}/examples COMPONENT dorvane)
install(FILES packaging/dorvane/sysusers.conf DESTINATION ${SYSUSERS_DIR} RENAME dorvane.conf
        COMPONENT dorvane)
install(FILES packaging/dorvane/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME dorvane COMPONENT dorvane)

install(FILES examples/serving/logrotate.conf DESTINATION ${DOOR_DATA_DIR}/serving
        COMPONENT dorvane)

# The serving files name the door, the SSH login, the login's settings and
# the page as the packages install them (/usr/bin/dorvane,
# /usr/libexec/dorvane/, /etc/dorvane/, /usr/share/dorvane-web); under
# another prefix they name those under it (PREFIX/etc/dorvane/ for the
# settings).
foreach(component dorvane dorvane-web)
  if(component STREQUAL "dorvane")
    set(files ${UNIT_DIR}/dorvane-telnet.socket ${UNIT_DIR}/dorvane-telnet@.service
              ${DOOR_DATA_DIR}/serving/inetd.conf ${DOOR_DATA_DIR}/serving/sshd-dorvane.conf
              ${CMAKE_INSTALL_LIBEXECDIR}/dorvane/ssh-login)
  else()
    set(files ${UNIT_DIR}/dorvane-web.socket ${UNIT_DIR}/dorvane-web.service
              ${UNIT_DIR}/dorvane-web-door.socket ${UNIT_DIR}/dorvane-web-door@.service)
  endif()
  install(CODE "
    set(door \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dorvane\")
    set(libexec \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/dorvane/\")
    set(page \"\${CMAKE_INSTALL_PREFIX}/${WEB_DATA_DIR}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(etc /etc/dorvane/)
    else()
      set(etc \"\${CMAKE_INSTALL_PREFIX}/etc/dorvane/\")
    endif()
    foreach(file ${files})
      get_filename_component(name \"\${file}\" NAME)
      file(READ \"${CMAKE_SOURCE_DIR}/examples/serving/\${name}\" text)
      string(REPLACE \"/usr/bin/dorvane\" \"\${door}\" text \"\${text}\")
      string(REPLACE \"/usr/libexec/dorvane/\" \"\${libexec}\" text \"\${text}\")
      string(REPLACE \"/etc/dorvane/\" \"\${etc}\" text \"\${text}\")
      string(REPLACE \"/usr/share/dorvane-web\" \"\${page}\" text \"\${text}\")
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\")
      file(WRITE \"\${path}\" \"\${text}\")
      if(name STREQUAL ssh-login)
        file(CHMOD \"\${path}\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
      message(STATUS \"Written: \${path}\")
    endforeach()
  " COMPONENT ${component})
endforeach()

# The web page: its files as the build assembled them. The sysop's settings
# are a configuration file, in /etc for the package (etc/ under any other
# prefix), which the page's settings.json points to; the font is the one of
# fonts-dejavu-core, where that package puts it (a relative link within
# /usr, as Debian wants it). file(INSTALL) puts DESTDIR (CPack's staging
# folder) before its destination itself.
install(DIRECTORY ${WEB_PAGE_DIR}/ DESTINATION ${WEB_DATA_DIR}/page COMPONENT dorvane-web
        PATTERN settings.json EXCLUDE PATTERN DejaVuSansMono.ttf EXCLUDE)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(page \"\$ENV{DESTDIR}\${prefix}/${WEB_DATA_DIR}/page\")
  if(prefix STREQUAL \"/usr\")
    set(etc /etc)
    file(RELATIVE_PATH font \"/usr/${WEB_DATA_DIR}/page\" \"${WEB_FONT}\")
  else()
    set(etc \"\${prefix}/etc\")
    set(font \"${WEB_FONT}\")
  endif()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/web/settings.json\" DESTINATION \"\${etc}/dorvane-web\")
  file(CREATE_LINK \"\${etc}/dorvane-web/settings.json\" \"\${page}/settings.json\" SYMBOLIC)
  file(CREATE_LINK \"\${font}\" \"\${page}/DejaVuSansMono.ttf\" SYMBOLIC)
  message(STATUS \"Linked: \${page}/settings.json -> \${etc}/dorvane-web/settings.json\")
  message(STATUS \"Linked: \${page}/DejaVuSansMono.ttf -> \${font}\")
" COMPONENT dorvane-web)

# The sample board is written again at install time, so that its CONFIG.RA
# names the folder it is installed in as its user base path, whatever the
# prefix (cmake --install --prefix, or /usr in the package).
install(CODE "
  set(board \"\${CMAKE_INSTALL_PREFIX}/${DOOR_DATA_DIR}/examples/board\")
  execute_process(
    COMMAND \"$<TARGET_FILE:make_board>\" \"${CMAKE_SOURCE_DIR}/examples/board.txt\"
            \"\$ENV{DESTDIR}\${board}\" \"\${board}\"
    OUTPUT_QUIET
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"make_board could not write the sample board\")
  endif()
  message(STATUS \"Written: \$ENV{DESTDIR}\${board}\")
" COMPONENT dorvane)

# The Debian packages, one for each component, from one source. Each one's
# dependencies are those of its own programs' shared libraries, found by
# dpkg-shlibdeps. Both take the place of the single package of earlier
# releases, bbsad-dorvane.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL dorvane bbsad dorvane-web)
set(CPACK_PACKAGE_NAME bbsad-dorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "bbsad-dorvane developers <bbsad-dorvane@lists.zequendar.example>")
set(CPACK_DEBIAN_PACKAGE_SOURCE bbsad-dorvane)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONFLICTS bbsad-dorvane)
set(CPACK_DEBIAN_PACKAGE_REPLACES bbsad-dorvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_DORVANE_PACKAGE_NAME dorvane)
# The first line is the summary; CPack puts a blank before each further line
# and a "." on each empty one, as the control file wants them.
set(CPACK_DEBIAN_DORVANE_DESCRIPTION
    "callers-list door for RemoteAccess boards
dorvane is a door that a bulletin board system starts while a caller is on
line: it shows the last callers, the top callers and the whole user list
from the board's RemoteAccess files, in CP437 and ANSI, on the caller's
terminal and on the sysop's. It reaches the caller on a serial line, a
socket handed over by the board, standard input and output, or TCP.

The package also serves the door to telnet callers: a sandboxed systemd
socket unit (not enabled) and an inetd line, with a sample board; and to
callers by SSH: an sshd drop-in and a login shell for an account that the
sysop makes.")
# The maintainer scripts: the user bbs for the service, made when the package
# is configured; the socket and its doors stopped on removal and their
# enablement forgotten on purge.
set(CPACK_DEBIAN_DORVANE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/dorvane/postinst ${CMAKE_SOURCE_DIR}/packaging/dorvane/prerm
    ${CMAKE_SOURCE_DIR}/packaging/dorvane/postrm)

set(CPACK_DEBIAN_BBSAD_PACKAGE_NAME bbsad)
set(CPACK_DEBIAN_BBSAD_DESCRIPTION
    "advert intro for RemoteAccess boards
bbsad is a board's advert intro: a colour text picture, an AdLib song
played through an emulated FM chip, and animated messages. The picture
also comes as an .ANS file that a board can show its callers.")

set(CPACK_DEBIAN_DORVANE-WEB_PACKAGE_NAME dorvane-web)
set(CPACK_DEBIAN_DORVANE-WEB_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DORVANE-WEB_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DORVANE-WEB_PACKAGE_DEPENDS
    "dorvane (= ${PROJECT_VERSION}), websockify, fonts-dejavu-core")
set(CPACK_DEBIAN_DORVANE-WEB_DESCRIPTION
    "web page for callers of the dorvane door
A page with a terminal in it (xterm.js, 80x25, the PC's colours and a font
with every CP437 glyph) through which callers reach the dorvane door from a
web browser, and the sandboxed systemd units that serve it: websockify on a
local port, answering the page's files and bridging each WebSocket to one
door on a local socket. The board's web server passes callers on to it.")
set(CPACK_DEBIAN_DORVANE-WEB_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/dorvane-web/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/dorvane-web/postinst ${CMAKE_SOURCE_DIR}/packaging/dorvane-web/prerm
    ${CMAKE_SOURCE_DIR}/packaging/dorvane-web/postrm)
include(CPack)
