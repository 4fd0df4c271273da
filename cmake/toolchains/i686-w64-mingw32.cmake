# win32: Debian's i686-w64-mingw32 cross compiler, run under wine (32-bit).
set(AGES_MINGW_TRIPLE i686-w64-mingw32)
set(AGES_MINGW_PROCESSOR X86)
set(AGES_WINE_LOADER wine)
# Single-precision values are computed as single precision, as on every
# other machine, with SSE2 rather than the x87 unit, whose wider registers
# would round some sums differently (long double stays the x87's 80 bits).
# So the 32-bit program needs a processor with SSE2.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
