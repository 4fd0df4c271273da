# Run by CPack on the staged tree of the Windows package before it zips it
# (CPACK_PRE_BUILD_SCRIPTS): every folder gets the mode 755, ages.exe 755,
# every other file 644, and every entry the date of SOURCE_DATE_EPOCH (set
# by cmake/PackageDate.cmake from the last commit). The archive writer
# takes both from the staged files, which otherwise carry the umask and the
# time of the build.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  message(FATAL_ERROR "no SOURCE_DATE_EPOCH for the Windows package's dates")
endif()
find_program(AGES_TOUCH touch REQUIRED)
set(folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS ${folder_mode})
  elseif(entry MATCHES "\\.exe$")
    file(CHMOD "${entry}" PERMISSIONS ${folder_mode})
  else()
    file(CHMOD "${entry}" PERMISSIONS ${file_mode})
  endif()
endforeach()
execute_process(
  COMMAND "${AGES_TOUCH}" -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${entries}
  COMMAND_ERROR_IS_FATAL ANY)
