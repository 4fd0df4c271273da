# ages_label_tests(LABEL regex...)
#
# Gives LABEL to every test of the calling directory whose name matches
# one of the regular expressions: to the tests added with add_test at once,
# and to those that gtest_discover_tests finds when CTest runs (their names
# are only known then) by a script that CTest reads after the discovery.
# Call it at the end of the directory's CMakeLists.txt, after its tests.
function(ages_label_tests label)
  string(JOIN "|" pattern ${ARGN})
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(test MATCHES "${pattern}")
      set_property(TEST ${test} APPEND PROPERTY LABELS ${label})
    endif()
  endforeach()
  # Each gtest_discover_tests leaves its tests' names in a list <target>_TESTS.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/label_${label}.cmake)
  file(WRITE ${script} "# Written by ages_label_tests: discovered tests labelled ${label}.
get_cmake_property(lists VARIABLES)
list(FILTER lists INCLUDE REGEX \"_TESTS$\")
foreach(list IN LISTS lists)
  foreach(test IN LISTS \${list})
    if(test MATCHES [==[${pattern}]==])
      set_tests_properties(\"\${test}\" PROPERTIES LABELS ${label})
    endif()
  endforeach()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
