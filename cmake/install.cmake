# Where `cmake --install` puts things, under the prefix: the Unix layout, or
# on Windows the program with its README and licence side by side.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS cm2m RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  return()
endif()

install(TARGETS cm2m RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/cm2m.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
