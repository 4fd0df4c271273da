# The Windows package: `cpack -G ZIP` in the build folder of a Windows build
# writes ages-<version>-win64.zip (or -win32.zip) there, which unzips to one
# folder ages-<version>-win64:
#
#   ages.exe                        the program, stripped
#   README.txt, LICENSE.txt         README.md and LICENSE, UTF-8, CR LF
#   ages.html                       the manual page, made by mandoc
#   examples\ages-nightly.cmd       the nightly run as a batch file
#   examples\ages-nightly.xml       its Task Scheduler task, UTF-16
#   examples\board\                 a board to try: ages.cfg, DATA\USERS.DAT
#
# The time stamp in ages.exe's header is the one strip writes when it
# strips the program for the package: SOURCE_DATE_EPOCH, the date of the
# last commit, as every member's date (cmake/ZipMembers.cmake).
#
# Windows' programs read the texts as they are: Notepad of Windows 7 wants
# CR LF and a byte order mark for UTF-8, cmd.exe wants CR LF in a batch file
# (its labels are found by seeking, which LF alone upsets), and schtasks
# reads its XML as UTF-16 (cmake/WindowsText.cmake).

# The program names its sources by their paths in the source tree, as the
# Linux build's flags have them (-ffile-prefix-map): the folder the tree
# was built in leaves no trace in ages.exe.
foreach(target IN ITEMS ages_platform ages_support ages_config ages_users ages_chart ages_run ages)
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
endforeach()

set(ages_windows_dir ${CMAKE_BINARY_DIR}/windows-package)
set(ages_windows_files)
# ages_windows_text(SOURCE NAME FORM): SOURCE written as NAME in the form
# FORM of cmake/WindowsText.cmake, part of every build.
function(ages_windows_text source name form)
  set(output ${ages_windows_dir}/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ages_windows_dir}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output} -DFORM=${form} -P
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WindowsText.cmake
    DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WindowsText.cmake
    COMMENT "Writing ${name} for Windows"
    VERBATIM)
  set(ages_windows_files ${ages_windows_files} ${output} PARENT_SCOPE)
endfunction()
ages_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/README.md README.txt utf8)
ages_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE LICENSE.txt utf8)
ages_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/ages-nightly.cmd ages-nightly.cmd plain)
ages_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/ages-nightly.xml ages-nightly.xml utf16)

# The manual page as HTML, which every Windows machine can show.
find_program(AGES_MANDOC mandoc)
if(AGES_MANDOC)
  set(ages_manual ${ages_windows_dir}/ages.html)
  add_custom_command(
    OUTPUT ${ages_manual}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ages_windows_dir}
    COMMAND sh -c "\"$0\" -T html \"$1\" >\"$2\"" ${AGES_MANDOC}
            ${CMAKE_CURRENT_SOURCE_DIR}/docs/ages.1 ${ages_manual}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/ages.1
    COMMENT "Writing the manual page as HTML"
    VERBATIM)
  list(APPEND ages_windows_files ${ages_manual})
  install(FILES ${ages_manual} DESTINATION .)
else()
  message(STATUS "mandoc not found: the Windows package goes without its manual (Debian package mandoc)")
endif()
add_custom_target(windows_package_texts ALL DEPENDS ${ages_windows_files})

install(TARGETS ages RUNTIME DESTINATION .)
install(FILES ${ages_windows_dir}/README.txt ${ages_windows_dir}/LICENSE.txt DESTINATION .)
install(FILES ${ages_windows_dir}/ages-nightly.cmd ${ages_windows_dir}/ages-nightly.xml
        DESTINATION examples)
install(FILES examples/ages.cfg DESTINATION examples/board)
install(FILES ${CMAKE_BINARY_DIR}/package-board/DATA/USERS.DAT DESTINATION examples/board/DATA)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ages_windows_name win64)
else()
  set(ages_windows_name win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ages)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME ${ages_windows_name})
set(CPACK_PACKAGE_FILE_NAME ages-${PROJECT_VERSION}-${ages_windows_name})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# The dates and modes of the members do not depend on the clock or the
# umask of the one who packs (cmake/PackageDate.cmake, cmake/ZipMembers.cmake).
set(CPACK_AGES_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackageDate.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ZipMembers.cmake)
include(CPack)
