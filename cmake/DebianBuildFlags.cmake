# Debian's build flags for the program that is installed and packaged:
# `dpkg-buildflags` with every hardening feature (fortified functions, the
# stack protector, a position-independent executable, `-z relro -z now`),
# as a Debian package build sets them. They go to the program and the
# libraries it is made of, in optimised builds (a cross build takes those of
# its machine's architecture); the Debug and sanitizer builds keep the
# compiler's own defaults.
#
# The installed program carries no .comment section (the compiler's version
# text), which nothing reads at run time.
set(ages_optimised_build OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(ages_optimised_build ON)
endif()
find_program(AGES_DPKG_BUILDFLAGS dpkg-buildflags)
set(ages_debian_flags_default OFF)
# They are Linux flags (a PIE, relro, glibc's fortified functions): a
# Windows build keeps MinGW-w64's defaults.
if(ages_optimised_build AND AGES_DPKG_BUILDFLAGS AND NOT AGES_FUZZ AND NOT WIN32)
  set(ages_debian_flags_default ON)
endif()
option(AGES_DEBIAN_BUILD_FLAGS "Build the program with dpkg-buildflags (hardening=+all)"
       ${ages_debian_flags_default})

if(AGES_DEBIAN_BUILD_FLAGS)
  if(NOT AGES_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "AGES_DEBIAN_BUILD_FLAGS needs dpkg-buildflags (dpkg-dev)")
  endif()
  set(ages_flags_machine)
  if(CMAKE_CROSSCOMPILING)
    set(ages_flags_machine DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  endif()
  # dpkg-buildflags FLAG OUTPUT: the flags as a list, for the source tree.
  function(ages_debian_flags flag output)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ages_flags_machine}
              ${AGES_DPKG_BUILDFLAGS} --get ${flag}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${output} ${flags} PARENT_SCOPE)
  endfunction()
  ages_debian_flags(CPPFLAGS ages_cppflags)
  ages_debian_flags(CXXFLAGS ages_cxxflags)
  ages_debian_flags(LDFLAGS ages_ldflags)
  message(STATUS "Debian build flags: ${ages_cppflags} ${ages_cxxflags} | ${ages_ldflags}")
  foreach(target IN ITEMS ages_platform ages_support ages_config ages_users ages_chart ages_run ages)
    target_compile_options(${target} PRIVATE ${ages_cppflags} ${ages_cxxflags})
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  endforeach()
  target_link_options(ages PRIVATE ${ages_ldflags} -pie)
endif()

if(CMAKE_OBJCOPY)
  add_custom_command(TARGET ages POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:ages>
    VERBATIM)
endif()
