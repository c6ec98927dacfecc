# Cross-building for another Debian architecture with Debian's own cross
# compilers (crossbuild-essential-<arch>), and running what was built under
# qemu-user. Included by the per-architecture toolchain files beside it, which
# set the trickleton_cross_* names first.
#
# The target's libraries the tests need (GoogleTest, libfaketime, the C and C++
# runtimes that qemu-user loads) come from Debian's multiarch packages, e.g.
# libgtest-dev:arm64 after `dpkg --add-architecture arm64`; .ci/run installs
# them.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${trickleton_cross_processor})
set(CMAKE_C_COMPILER ${trickleton_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${trickleton_cross_triplet}-g++)
# With the library architecture set, packages are found where multiarch keeps
# the target's (/usr/lib/<triplet>/cmake), never the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${trickleton_cross_triplet})

find_program(trickleton_cross_qemu qemu-${trickleton_cross_qemu_name})
if(trickleton_cross_qemu)
  # CTest runs the test binary through it; the tests start the door with it.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${trickleton_cross_qemu})
endif()
