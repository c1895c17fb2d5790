# Hardening, for every build on Linux. What Debian 12's dpkg-buildflags
# gives with hardening=+all: stack protection, format strings checked (an
# unsafe one an error), fortified C library calls where optimisation allows
# them, position-independent executables, and relocations read-only and
# bound at start. Added to that: stack clash protection and control flow
# protection (x86; Debian 12's C start-up files are not marked for it, so
# its checkers cannot see it there yet, but toolchains that can use it get
# it). The flags go in front of CMAKE_<LANG>_FLAGS and the linker's flags,
# so that whatever a user or packager passes there comes after them and wins.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(CheckCXXCompilerFlag)
# Every compiler the build takes checks format strings.
set(hardening_flags "-Wformat -Werror=format-security")
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "cm2m_supports${flag}" supported)
  # A flag the target ignores with a warning counts as unsupported.
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_cxx_compiler_flag(${flag} ${supported})
  unset(CMAKE_REQUIRED_FLAGS)
  if(${supported})
    string(APPEND hardening_flags " ${flag}")
  endif()
endforeach()
foreach(language CXX C)
  set(CMAKE_${language}_FLAGS "${hardening_flags} ${CMAKE_${language}_FLAGS}")
  # _FORTIFY_SOURCE works through the optimiser: not in a Debug build.
  foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_${language}_FLAGS_${config} "-D_FORTIFY_SOURCE=2 ${CMAKE_${language}_FLAGS_${config}}")
  endforeach()
endforeach()
set(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ${CMAKE_EXE_LINKER_FLAGS}")

# A static program (CM2M_STATIC) is linked as one that is not
# position-independent; see CMakeLists.txt.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
if(NOT CM2M_STATIC)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
