# Toolchain for 32-bit ARM with hardware floating point (Debian armhf: 32-bit
# Raspberry Pi OS): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake
set(trickleton_cross_triplet arm-linux-gnueabihf)
set(trickleton_cross_processor armv7l)
set(trickleton_cross_qemu_name arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
