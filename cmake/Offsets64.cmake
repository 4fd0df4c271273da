# Windows' file calls take 64-bit positions and identities of their own,
# and MinGW-w64's time_t is 64-bit: nothing of this applies there.
if(WIN32)
  return()
endif()

# 64-bit file offsets and 64-bit time on every machine. On a 32-bit system
# (armhf) the C library's default is a 32-bit off_t, ino_t and time_t: a
# folder listing on a large file system fails with EOVERFLOW, a user base
# past 2 GiB cannot be positioned and the clock ends in 2038. On 64-bit
# systems the two definitions change nothing.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

# The build as configured (these definitions and whatever CMAKE_CXX_FLAGS
# add) must give 64-bit types; a C library that cannot, or flags that undo
# the definitions, stop the configuration here rather than fail at run time.
include(CheckCXXSourceCompiles)
get_directory_property(ages_definitions COMPILE_DEFINITIONS)
list(TRANSFORM ages_definitions PREPEND -D OUTPUT_VARIABLE CMAKE_REQUIRED_DEFINITIONS)
unset(AGES_HAS_64_BIT_OFFSETS_AND_TIME CACHE)
check_cxx_source_compiles([[
#include <sys/types.h>
#include <ctime>
static_assert(sizeof(off_t) == 8, "64-bit file offsets");
static_assert(sizeof(ino_t) == 8, "64-bit inode numbers");
static_assert(sizeof(std::time_t) == 8, "64-bit time");
int main() { return 0; }
]] AGES_HAS_64_BIT_OFFSETS_AND_TIME)
unset(CMAKE_REQUIRED_DEFINITIONS)
if(NOT AGES_HAS_64_BIT_OFFSETS_AND_TIME)
  message(FATAL_ERROR
    "This build does not give 64-bit off_t, ino_t and time_t with "
    "_FILE_OFFSET_BITS=64 and _TIME_BITS=64 (the C library is too old, or "
    "CMAKE_CXX_FLAGS undoes them): it would fail to list folders, to read "
    "user bases past 2 GiB and to know the year after 2038.")
endif()
