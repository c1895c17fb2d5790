# Where `cmake --install` puts things, under the prefix.
include(GNUInstallDirs)

install(TARGETS cm2m RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/cm2m.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
