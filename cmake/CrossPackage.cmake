# Read by CPack before it makes the package of a cross build (the toolchain
# files name it): dpkg-shlibdeps takes the run-time dependencies from the
# target architecture's own packages (libc6:<arch>, libstdc++6:<arch>) and
# reads the program with that architecture's objdump.
set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
