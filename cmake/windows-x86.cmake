# Toolchain for 32-bit Windows (x86), cross-built with mingw-w64 and run under
# Wine: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86.cmake
#
#   door:   BUILD/trickleton.exe, one static executable (no DLLs beside it)
#   tests:  BUILD/tests/trickleton_tests.exe, run by ctest through Wine with
#           tests/windows/run-under-wine BUILD (sets up the Wine prefix in
#           BUILD/wine-prefix first)
#
# Needs g++-mingw-w64-i686-posix and wine32 (wine32:i386 on Debian, with
# dpkg --add-architecture i386), and for the tests GoogleTest's sources in
# /usr/src/googletest.
set(trickleton_windows_triplet i686-w64-mingw32)
set(trickleton_windows_processor X86)
set(trickleton_windows_wine wine)
# Floating point in SSE registers, as on every other build: the x87 unit's
# wider registers would keep bits a float has not, and a dropfile's reals
# would read otherwise. Every x86 processor Windows still runs on has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
