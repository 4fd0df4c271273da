# A Windows build: the oldest Windows the program supports is Windows 7
# (_WIN32_WINNT 0x0601). Every call it makes is there since Vista or
# earlier, and the headers then refuse any call of a later Windows; 7 and
# not Vista because the MinGW-w64 run-time that is linked in is not built
# or tested for older Windows any more, and Windows 7 is the oldest the
# boards' own software still runs on. The 32-bit program needs a processor
# with SSE2 (cmake/toolchains/i686-w64-mingw32.cmake).
#
# Windows' wide-character calls are used by name (CreateFileW), and the
# headers leave out what the program never uses.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX
                        UNICODE _UNICODE)

# The longest name of one folder or file that Windows' file systems take
# (255 UTF-16 units); the C library defines it only for its POSIX mode.
add_compile_definitions(NAME_MAX=255)
