# The Debian package for sysops: `cmake --build BUILD --target package` makes
# trickleton_<version>_<arch>.deb. It is its own install component, so a plain
# `cmake --install` keeps the usual bin/ layout while the package puts the door
# where Debian keeps games. It ships no best.trk and no game directory: the
# sysop picks the one directory that every node shares.

set(TRICKLETON_DEB_MAINTAINER
    "Trickleton maintainers <maintainers@users.noreply.c-seed-bb6b706e.example>"
    CACHE STRING "Maintainer line of the Debian package")

# Debian wants manual pages and the changelog compressed with gzip -9n: the
# most compression, and no file name or time stamp inside.
set(deb_dir ${CMAKE_CURRENT_BINARY_DIR}/pkg)
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${deb_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${deb_dir}/trickleton.6.gz ${deb_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/trickleton.6 ${deb_dir}/trickleton.6
  COMMAND gzip -9nf ${deb_dir}/trickleton.6
  COMMAND ${CMAKE_COMMAND} -E copy ${deb_dir}/changelog ${deb_dir}/changelog.tmp
  COMMAND gzip -9nf ${deb_dir}/changelog.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${deb_dir}/changelog.tmp.gz ${deb_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/trickleton.6 ${deb_dir}/changelog
  VERBATIM)
add_custom_target(trickleton_deb_files ALL
  DEPENDS ${deb_dir}/trickleton.6.gz ${deb_dir}/changelog.gz)

install(TARGETS trickleton RUNTIME DESTINATION games COMPONENT deb EXCLUDE_FROM_ALL)
# Stripped as Debian strips a program: no symbols, no debug information, and
# neither the compiler's .comment nor the .note section.
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games/trickleton\" COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${deb_dir}/trickleton.6.gz DESTINATION share/man/man6
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${deb_dir}/changelog.gz
        DESTINATION share/doc/trickleton COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME trickleton COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trickleton)
# CPACK_PACKAGE_VERSION is the project's version, the one `trickleton --version` prints.
set(CPACK_PACKAGE_CONTACT "${TRICKLETON_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door game of distance and bad aim")
set(CPACK_PACKAGE_DESCRIPTION [[
Trickleton is a small text game that a bulletin-board system runs as an
external door, one process per caller. The caller spends 50 points on four
attributes, plays three attempts under random conditions, and may take the
all-time high score that every caller of the board shares. The door reads the
caller's name from the dropfile the BBS writes (CHAIN.TXT, DOOR32.SYS, DOOR.SYS
or DORINFO*.DEF), plays on standard input and output or on the caller's telnet
socket, and keeps the record in best.trk in its working directory, one
directory that the sysop creates and all nodes share.]])
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  # Named, and its dependencies looked up, for the machine it runs on, not for
  # the one that built it.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE deb_target OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-architecture -t${deb_target} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
