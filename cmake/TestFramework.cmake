# GoogleTest for the test suite. A native build takes the system's
# (find_package). A cross build cannot link the build machine's libraries,
# so it compiles GoogleTest for the target from Debian's source package
# (googletest, in /usr/src/googletest) into the build tree.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(AGES_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for a cross build")
if(NOT EXISTS ${AGES_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${AGES_GOOGLETEST_SOURCE} "
                      "(Debian package googletest; tools/install-build-deps.sh installs it)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${AGES_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its targets come with the names GTest::gtest, GTest::gtest_main and so on.
# GoogleTest is not held to this project's warning flags.
set_property(TARGET gtest gtest_main gmock gmock_main PROPERTY COMPILE_OPTIONS -w)
