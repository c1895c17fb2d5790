# The Windows build's tests, run under wine (the toolchain's emulator) in a
# wine prefix of the build's own. Creating the prefix is wine's slow first
# start; it is done by a fixture of its own that the tests depend on, so no
# test's time limit covers it.
find_program(WINESERVER_PROGRAM NAMES wineserver64 wineserver PATHS /usr/lib/wine)
if(NOT WINE_PROGRAM OR NOT WINESERVER_PROGRAM)
  message(FATAL_ERROR "The Windows tests need wine (Debian's wine and wine64)")
endif()
find_program(TMUX_PROGRAM tmux REQUIRED)  # for the terminal tests
# wineserver keeps its socket in a folder it makes in TMPDIR and leaves
# behind: the build's own, so that no run leaves one in /tmp.
set(wine_environment WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
  TMPDIR=${CMAKE_BINARY_DIR}/tmp CM2M_VERSION=${PROJECT_VERSION})

set(wine_server ${CMAKE_CURRENT_SOURCE_DIR}/wine_server.sh)
add_test(NAME wine_prefix COMMAND ${wine_server} start ${WINE_PROGRAM} ${WINESERVER_PROGRAM})
add_test(NAME wine_server_stop COMMAND ${wine_server} stop ${WINE_PROGRAM} ${WINESERVER_PROGRAM})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)

# One test for the whole GoogleTest program: listing its cases would run it
# under wine at build time.
add_test(NAME unit_tests COMMAND unit_tests)
# The Python drivers run natively and start the program under wine
# themselves. They are named by path: named as a target, ctest would put
# wine in front of the interpreter too, and wine ends with status 0 whatever
# a Unix program it starts returns, so no failure would count.
add_end_to_end_tests(end_to_end_windows windows_tests ${WINE_PROGRAM} $<TARGET_FILE:cm2m>)
add_test(NAME windows_package
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows_package.py
          ${PROJECT_BINARY_DIR} ${CMAKE_CPACK_COMMAND} ${WINE_PROGRAM})
set(wine_tests unit_tests ${windows_tests} windows_package)
set_tests_properties(${wine_tests} PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine_prefix wine_server_stop ${wine_tests} PROPERTIES
  ENVIRONMENT "${wine_environment}")
