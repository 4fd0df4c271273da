# Installation and the Debian package. The same rules serve
# `cmake --install` to any prefix (/usr/local by default) and the package,
# which CPack stages under /usr:
#
#   bin/ages                       the program, stripped in the package
#   share/man/man1/ages.1.gz       the manual page
#   share/doc/ages/                README.md, copyright, changelog.gz
#   share/doc/ages/docs/           chart.png, the picture the README shows
#   share/doc/ages/examples/       the nightly schedules
#   share/doc/ages/examples/board/ a board to try: ages.cfg, DATA/USERS.DAT
#   share/lintian/overrides/ages   what lintian cannot tell about the program

# A Windows build makes its own package, a ZIP (cmake/WindowsPackage.cmake).
if(WIN32)
  include(cmake/WindowsPackage.cmake)
  return()
endif()

# Every directory the install creates is world-readable (755) whatever the
# umask of the one who builds or installs.
set(ages_directory_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${ages_directory_permissions})
set(ages_install_directories
    ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATAROOTDIR} ${CMAKE_INSTALL_DATAROOTDIR}/doc
    ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DOCDIR}/docs ${CMAKE_INSTALL_DOCDIR}/examples
    ${CMAKE_INSTALL_DOCDIR}/examples/board ${CMAKE_INSTALL_DOCDIR}/examples/board/DATA
    ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATAROOTDIR}/lintian
    ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
install(CODE "set(AGES_DIRECTORIES_STEP note)
set(AGES_INSTALL_DIRECTORIES \"${ages_install_directories}\")
set(AGES_DIRECTORY_PERMISSIONS \"${ages_directory_permissions}\")")
install(SCRIPT cmake/NewDirectories.cmake)

install(TARGETS ages RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and changelogs go out compressed with gzip -9n: the most
# compact form, without the name and time stamp that would make two builds
# of the same sources differ.
find_program(AGES_GZIP gzip)
set(ages_compressed_dir ${CMAKE_BINARY_DIR}/compressed)
set(ages_compressed_files)
function(ages_install_compressed source name destination)
  if(NOT AGES_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(output ${ages_compressed_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ages_compressed_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${ages_compressed_dir}/${name}
    COMMAND ${AGES_GZIP} -9nf ${ages_compressed_dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(ages_compressed_files ${ages_compressed_files} ${output} PARENT_SCOPE)
  install(FILES ${output} DESTINATION ${destination})
endfunction()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/ages.1)
  ages_install_compressed(${CMAKE_CURRENT_SOURCE_DIR}/docs/ages.1 ages.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()
ages_install_compressed(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog changelog ${CMAKE_INSTALL_DOCDIR})
add_custom_target(compressed_docs ALL DEPENDS ${ages_compressed_files})

install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README links its picture as docs/chart.png.
install(FILES docs/chart.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES examples/ages-nightly.service examples/ages-nightly.timer examples/ages-nightly.cron
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# A board to copy and run: the example ages.cfg and a user base of a few
# hundred users, generated at build time (examples/CMakeLists.txt).
install(FILES examples/ages.cfg DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/board)
install(FILES ${CMAKE_BINARY_DIR}/package-board/DATA/USERS.DAT
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/board/DATA)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ages)

install(CODE "set(AGES_DIRECTORIES_STEP open)")
install(SCRIPT cmake/NewDirectories.cmake)

# The package: `cpack -G DEB` in the build folder writes
# ages_<version>_amd64.deb there.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ages)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT
    "Seed 69ce8b56 maintainers <maintainers@users.noreply.c-seed-69ce8b56.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "draw a BBS user base's ages as an ANSI bar chart")
set(CPACK_PACKAGE_DESCRIPTION
    "ages is the batch utility with which the operator of a bulletin-board\n"
    "system turns the board's user base file (users.dat) into a one-screen\n"
    "ANSI bar chart of the users' ages, shown to callers as a bulletin. It\n"
    "reads ages.cfg in the current directory, writes the chart file and ends\n"
    "by itself, so it runs as well from cron or a systemd timer as by hand.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/StagedDirectories.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The files' dates come from the last commit (cmake/PackageDate.cmake).
set(CPACK_AGES_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackageDate.cmake)
# ... and the modes of its members not from the umask (cmake/PackageMembers.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackageMembers.cmake)
include(CPack)
