# 32-bit ARM, hard float: long double is a double and there are no 128-bit
# integers, as with MSVC and on macOS for Apple silicon.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triple arm-linux-gnueabihf)
set(cross_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
