# The tests of a Windows build, run under Wine (tests/windows/run-under-wine):
# those that need no fork, pseudo-terminal, preload or socket, that is the
# door's parts in-process and its files in scratch directories.

# Debian's GoogleTest is built for the host only; its sources build for
# Windows with the same compiler as the door.
set(trickleton_gtest_sources /usr/src/googletest)
if(NOT EXISTS ${trickleton_gtest_sources}/CMakeLists.txt)
  message(FATAL_ERROR "The Windows tests build GoogleTest from ${trickleton_gtest_sources}: "
                      "apt-get install googletest, or configure with -DTRICKLETON_TESTS=OFF")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${trickleton_gtest_sources} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(test_sources
  attempt_test.cpp
  console_test.cpp
  dropfile_kinds_test.cpp
  dropfile_test.cpp
  format_test.cpp
  high_score_test.cpp
  league_files_test.cpp
  keys_test.cpp
  menu_test.cpp
  options_test.cpp
  support.cpp
  telnet_test.cpp
  text_test.cpp
)
list(TRANSFORM test_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_executable(trickleton_tests ${test_sources})
target_link_libraries(trickleton_tests PRIVATE trickleton_core gtest gtest_main)
# Under Wine the host's root is drive Z:, where the tests find the fixtures.
target_compile_definitions(trickleton_tests PRIVATE TRICKLETON_SOURCE_DIR="Z:${PROJECT_SOURCE_DIR}")
target_compile_options(trickleton_tests PRIVATE -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
# The tests are listed when CTest runs, under Wine, rather than at build time;
# each runs in the build's own Wine prefix.
gtest_discover_tests(trickleton_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all")
