# 32-bit x86: long double is the x87 format, but there are no 128-bit
# integers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triple i686-linux-gnu)
set(cross_qemu i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
