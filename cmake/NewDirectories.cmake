# Part of the install script, included twice. Before any file goes in
# (AGES_DIRECTORIES_STEP "note") it notes which directories of the install
# do not exist yet: the prefix and its missing parents, and every folder in
# AGES_INSTALL_DIRECTORIES. After the last file (step "open") it gives the
# directories it created the mode 755. Directories are made under the
# installer's umask, so without this a umask such as 077 would leave the
# manual and the examples in private folders, in the package and in an
# install alike; folders that existed before keep their own mode.
if(AGES_DIRECTORIES_STEP STREQUAL "note")
  set(ages_new_directories)
  set(directory "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  while(NOT EXISTS "${directory}")
    list(APPEND ages_new_directories "${directory}")
    get_filename_component(directory "${directory}" DIRECTORY)
  endwhile()
  foreach(folder IN LISTS AGES_INSTALL_DIRECTORIES)
    set(directory "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
    if(NOT EXISTS "${directory}")
      list(APPEND ages_new_directories "${directory}")
    endif()
  endforeach()
else()
  foreach(directory IN LISTS ages_new_directories)
    if(IS_DIRECTORY "${directory}")
      file(CHMOD "${directory}" DIRECTORY_PERMISSIONS ${AGES_DIRECTORY_PERMISSIONS})
    endif()
  endforeach()
endif()
