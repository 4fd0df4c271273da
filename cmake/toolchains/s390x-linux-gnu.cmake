# s390x: Debian's s390x-linux-gnu cross compiler, run under qemu-s390x.
set(AGES_CROSS_TRIPLE s390x-linux-gnu)
set(AGES_CROSS_PROCESSOR s390x)
set(AGES_CROSS_QEMU qemu-s390x)
set(AGES_CROSS_DEBIAN_ARCH s390x)
# Built and tested, not packaged: it runs on the cross compiler's libraries.
set(AGES_CROSS_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/CrossLinux.cmake)
