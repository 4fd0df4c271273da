# win64: Debian's x86_64-w64-mingw32 cross compiler, run under wine64.
set(AGES_MINGW_TRIPLE x86_64-w64-mingw32)
set(AGES_MINGW_PROCESSOR AMD64)
set(AGES_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
