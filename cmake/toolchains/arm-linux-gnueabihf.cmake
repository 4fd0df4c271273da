# armhf: Debian's arm-linux-gnueabihf cross compiler, run under qemu-arm.
set(AGES_CROSS_TRIPLE arm-linux-gnueabihf)
set(AGES_CROSS_PROCESSOR arm)
set(AGES_CROSS_QEMU qemu-arm)
set(AGES_CROSS_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/CrossLinux.cmake)
