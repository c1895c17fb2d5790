# The Debian package's test, run by the deb workflow once cpack has made
# the package: the package unpacked and checked (tests/debian_package.py).
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME debian_package
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debian_package.py ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR}/man/cm2m.1 ${PROJECT_VERSION})
