# Toolchain for 64-bit ARM (Debian arm64: 64-bit Raspberry Pi OS, Raspberry Pi
# 3, 4 and 5): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm64.cmake
set(trickleton_cross_triplet aarch64-linux-gnu)
set(trickleton_cross_processor aarch64)
set(trickleton_cross_qemu_name aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
