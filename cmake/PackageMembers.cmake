# Run by CPack on each package it has made (CPACK_POST_BUILD_SCRIPTS). The
# DEB generator gives the members of the package's ar archive the modes its
# temporary files got from the packager's umask; every member is set to
# 644, as dpkg-deb writes them, so that the package does not depend on the
# umask of the one who makes it. Nothing else in the archive changes.
find_program(AGES_DD dd REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" package_size)
  set(header 8) # after "!<arch>\n"
  while(header LESS package_size)
    # name[16] date[12] uid[6] gid[6] mode[8] size[10] "`\n"
    math(EXPR size_at "${header} + 48")
    file(READ "${package}" member_size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_at "${header} + 40")
    execute_process(
      COMMAND sh -c "printf '100644  ' | '${AGES_DD}' of='${package}' bs=1 seek=${mode_at} conv=notrunc status=none"
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${member_size} + (${member_size} % 2)")
  endwhile()
endforeach()
