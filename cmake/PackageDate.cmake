# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the dates of
# the package's files and members are the date of the last commit, so two
# builds of one commit give the same package, byte for byte. CPack's DEB
# generator takes them from SOURCE_DATE_EPOCH; a value the caller set is
# kept. Outside a git clone (a source archive) the date of the changelog's
# latest entry stands in.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  return()
endif()
set(ages_source_date)
find_program(AGES_GIT git)
if(AGES_GIT AND EXISTS "${CPACK_AGES_SOURCE_DIR}/.git")
  execute_process(
    COMMAND ${AGES_GIT} -C "${CPACK_AGES_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE ages_source_date
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT ages_source_date MATCHES "^[0-9]+$")
  # " -- Maintainer <address>  Wed, 23 Dec 2026 12:00:00 +0000"
  file(STRINGS "${CPACK_AGES_SOURCE_DIR}/packaging/changelog" ages_signature REGEX "^ -- ")
  list(GET ages_signature 0 ages_signature)
  string(REGEX REPLACE "^.*>  [A-Z][a-z][a-z], " "" ages_changelog_date "${ages_signature}")
  execute_process(
    COMMAND date -u -d "${ages_changelog_date}" +%s
    OUTPUT_VARIABLE ages_source_date
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT ages_source_date MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no date for the package's files: neither git nor the changelog gave one")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${ages_source_date}")
