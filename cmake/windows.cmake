# Cross-building for Windows with Debian's mingw-w64 compilers, and running
# what was built under Wine. Included by the per-architecture toolchain files
# beside it, which set the trickleton_windows_* names first.
#
# The posix-threads compilers: the win32 ones lack std::mutex and std::thread,
# which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${trickleton_windows_processor})
set(CMAKE_C_COMPILER ${trickleton_windows_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${trickleton_windows_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${trickleton_windows_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${trickleton_windows_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps the loaders off PATH.
find_program(trickleton_windows_loader ${trickleton_windows_wine}
             PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(trickleton_windows_loader)
  # CTest runs the test binary through it.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${trickleton_windows_loader})
endif()
