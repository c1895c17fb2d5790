# Packages, made by cpack from what the install rules put in place.
set(CPACK_PACKAGE_NAME cm2m)
set(CPACK_PACKAGE_VENDOR "The cm2m developers")
set(CPACK_PACKAGE_CONTACT "The cm2m developers <cm2m@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a length in centimetres to metres")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "cm2m asks for a length in centimetres, reads one number, divides it by 100\n"
    "in single precision and shows the metres, rounded half up to six places\n"
    "on the exact binary value. It clears the screen before and waits for a key\n"
    "after. Without a terminal it just reads and writes its standard streams.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian package installs under /usr; a tarball unpacks to bin/, share/.
if(CM2M_DEBIAN_PACKAGE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

# For Windows, a zip of cm2m.exe, the README, the manual as text and the
# licence.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
endif()

include(CPack)
