# Where `cmake --install` puts things, under the prefix: the Unix layout, or
# on Windows the program with its README, its manual as text (cm2m.txt) and
# its licence side by side. The
# Debian package (CM2M_DEBIAN_PACKAGE) takes Debian's own layout of the same
# files: the manual page and the changelog gzipped, the licence in a
# copyright file of Debian's machine-readable format.
include(GNUInstallDirs)

if(WIN32)
  find_program(GROFF_PROGRAM groff REQUIRED)
  set(manual_text ${CMAKE_BINARY_DIR}/cm2m.txt)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} -DMANUAL=${PROJECT_SOURCE_DIR}/man/cm2m.1
            -DOUTPUT=${manual_text} -P ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/cm2m.1 ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
    VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${manual_text})
  # The README and the licence with CR LF line ends too, as the manual's
  # text has them: the files of one zip alike. Neither holds an @ that
  # @ONLY would take for a variable.
  set(windows_documents)
  foreach(document README.md LICENSE)
    configure_file(${document} ${CMAKE_BINARY_DIR}/crlf/${document} @ONLY NEWLINE_STYLE CRLF)
    list(APPEND windows_documents ${CMAKE_BINARY_DIR}/crlf/${document})
  endforeach()
  install(TARGETS cm2m RUNTIME DESTINATION .)
  install(FILES ${windows_documents} ${manual_text} DESTINATION .)
  return()
endif()

install(TARGETS cm2m RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT CM2M_DEBIAN_PACKAGE)
  install(FILES man/cm2m.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  return()
endif()

# gzip -9n: the best compression, and no name or time stamp in the file, so
# that the package is the same whenever it is built. The manual page and
# the changelog always, and a document in /usr/share/doc when it is over
# 4 KiB, as Debian's own tools do it. In the cache, for the package's test.
set(CM2M_COMPRESSED_DOCUMENT_BYTES 4096 CACHE INTERNAL
  "A document in /usr/share/doc larger than this many bytes is compressed")
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_documents)
set(documents)
foreach(document README.md)
  file(SIZE ${PROJECT_SOURCE_DIR}/${document} size)
  if(size GREATER CM2M_COMPRESSED_DOCUMENT_BYTES)
    list(APPEND compressed_documents ${document})
    list(APPEND documents ${CMAKE_BINARY_DIR}/debian/${document}.gz)
  else()
    list(APPEND documents ${PROJECT_SOURCE_DIR}/${document})
  endif()
endforeach()
set(gzipped_files)
foreach(file man/cm2m.1 cmake/debian/changelog ${compressed_documents})
  get_filename_component(name ${file} NAME)
  set(gzipped ${CMAKE_BINARY_DIR}/debian/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file} ${CMAKE_BINARY_DIR}/debian/${name}
    COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/debian/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${file} VERBATIM)
  list(APPEND gzipped_files ${gzipped})
endforeach()
add_custom_target(debian_files ALL DEPENDS ${gzipped_files})

install(FILES ${CMAKE_BINARY_DIR}/debian/cm2m.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz cmake/debian/copyright ${documents}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
