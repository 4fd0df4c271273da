# arm64: Debian's aarch64-linux-gnu cross compiler, run under qemu-aarch64.
set(AGES_CROSS_TRIPLE aarch64-linux-gnu)
set(AGES_CROSS_PROCESSOR aarch64)
set(AGES_CROSS_QEMU qemu-aarch64)
set(AGES_CROSS_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/CrossLinux.cmake)
