# win32: Debian's i686-w64-mingw32 cross compiler, run under wine (32-bit).
set(AGES_MINGW_TRIPLE i686-w64-mingw32)
set(AGES_MINGW_PROCESSOR X86)
set(AGES_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
