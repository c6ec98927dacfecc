# Toolchain for 64-bit Windows (x64), cross-built with mingw-w64 and run under
# Wine: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake
#
#   door:   BUILD/trickleton.exe, one static executable (no DLLs beside it)
#   tests:  BUILD/tests/trickleton_tests.exe, run by ctest through Wine with
#           tests/windows/run-under-wine BUILD (sets up the Wine prefix in
#           BUILD/wine-prefix first)
#
# Needs g++-mingw-w64-x86-64-posix and wine64 (and for the tests GoogleTest's
# sources in /usr/src/googletest, from googletest, which libgtest-dev brings).
set(trickleton_windows_triplet x86_64-w64-mingw32)
set(trickleton_windows_processor AMD64)
set(trickleton_windows_wine wine64)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
