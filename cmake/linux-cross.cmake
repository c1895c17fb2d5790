# Cross-compiling for another Linux architecture with Debian's cross
# compilers (g++-<triple>), the tests run through qemu-user. The toolchain
# file of each architecture names its GNU triple and qemu's name for it,
# then includes this file.
#
# How the programs are linked is the preset's decision (CM2M_STATIC), as for
# every build; -L points qemu at the target's C and C++ libraries, which
# Debian's cross compilers bring, for a program linked dynamically.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_PROGRAM qemu-${cross_qemu} NO_CMAKE_FIND_ROOT_PATH)
if(QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${cross_triple})
endif()
