# Before CTest runs the tests of a Windows build, cmake/wine-session.sh
# makes the build's Wine prefix (once: wineboot takes several seconds) and
# starts its wineserver to stay, detached, its streams on /dev/null. Wine's
# service processes otherwise inherit the output pipe of the first test
# and CTest waits seconds for each test to close it.
set(ages_wine_session ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh)
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
"# Written by cmake/WineSession.cmake.
set(CTEST_CUSTOM_PRE_TEST \"sh ${ages_wine_session} ${AGES_WINE_PREFIX} ${AGES_WINE_PATH}\")
")
