# Shared by the toolchain files beside it: a Windows console program built
# with Debian's MinGW-w64 cross compiler for AGES_MINGW_TRIPLE (the -posix
# variant, whose C++ library has std::thread and std::mutex), and run on
# this machine by Wine (AGES_WINE_LOADER). Tests and build steps that
# start a program of the build put CMAKE_CROSSCOMPILING_EMULATOR in front
# of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${AGES_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${AGES_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AGES_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AGES_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${AGES_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the build needs no DLL beyond Windows' own: the C++
# run-time, libgcc and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(AGES_WINE_PATH ${AGES_WINE_LOADER} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT AGES_WINE_PATH)
  message(FATAL_ERROR "No /usr/lib/wine/${AGES_WINE_LOADER}: run tools/install-windows-deps.sh as root")
endif()
# Every program of the build runs in a Wine prefix of the build tree's own,
# made once before the tests (cmake/WineSession.cmake), with Wine's
# diagnostics off: they would go to the standard error the tests read.
set(AGES_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The Wine prefix the build's programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEPREFIX=${AGES_WINE_PREFIX} WINEDEBUG=-all ${AGES_WINE_PATH})
set(AGES_CROSS_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE INTERNAL "")
# For tools/lint.sh, which checks the Windows sources for this target.
set(AGES_WINDOWS_TRIPLE ${AGES_MINGW_TRIPLE} CACHE INTERNAL "")
