# Shared by the toolchain files beside it: a Linux target built with
# Debian's cross compiler for AGES_CROSS_TRIPLE (g++-<triple>, whose
# headers and link-time libraries are in /usr/<triple>), run on this
# machine by qemu-user (AGES_CROSS_QEMU, such as qemu-aarch64). Tests and
# build steps that start a program of the build put
# CMAKE_CROSSCOMPILING_EMULATOR in front of it, so no binfmt registration
# is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${AGES_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${AGES_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${AGES_CROSS_TRIPLE}-g++)

set(AGES_CROSS_ROOT /usr/${AGES_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${AGES_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# At run time the programs of arm64 and armhf use the target's own Debian
# libraries, installed beside this machine's (libc6:<arch>, libstdc++6:<arch>),
# as on the target; dpkg-shlibdeps reads the same packages. qemu is given /
# as the target's root: with another root it shows programs that folder's
# listing for "/", and the loader of one C library would meet another's
# libraries through /etc/ld.so.cache. A machine that is built for but not
# packaged (s390x, whose libraries Debian's archive may hold at another
# version than this machine's) names AGES_CROSS_LOADER instead: its
# programs load the cross compiler's own loader and libraries in
# /usr/<triple>/lib, named in the programs themselves.
find_program(AGES_CROSS_QEMU_PATH ${AGES_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${AGES_CROSS_QEMU_PATH} -L /)
# Kept in the cache for the scripts that run the build's programs
# (tools/check-cross.sh).
set(AGES_CROSS_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE INTERNAL "")
if(AGES_CROSS_LOADER)
  set(CMAKE_EXE_LINKER_FLAGS_INIT
      "-Wl,--dynamic-linker=${AGES_CROSS_ROOT}/lib/${AGES_CROSS_LOADER} -Wl,-rpath,${AGES_CROSS_ROOT}/lib -Wl,--disable-new-dtags")
elseif(NOT EXISTS /usr/lib/${AGES_CROSS_TRIPLE}/libstdc++.so.6)
  message(FATAL_ERROR "The ${AGES_CROSS_DEBIAN_ARCH} run-time libraries are not installed "
                      "(libc6:${AGES_CROSS_DEBIAN_ARCH}, libstdc++6:${AGES_CROSS_DEBIAN_ARCH}): "
                      "run tools/install-cross-deps.sh as root")
endif()

# The architecture Debian gives the target, for the package, whose
# dependencies come from that architecture's libraries.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${AGES_CROSS_DEBIAN_ARCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/../CrossPackage.cmake)
